#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <mutex>
#include <optional>

namespace settings {

class FileLock;

// Whether a name in the folder of running copies is a marker's: <pid>-<8 lowercase hex
// digits>, or that with ".new" after it (the temporary name earlier versions used; a copy
// of one may still run). By hand: a regular expression would bring its engine into every
// copy's memory for this one shape.
bool IsMarkerName(QStringView name);

// The count of running copies, taken from the copies alive: each holds an flock on a
// marker of its own in <store>/running for its whole life (O_CLOEXEC, so nothing it
// starts inherits it), so a killed copy leaves the count the moment it dies.
//
// A marker is made under its own name, then locked. A count that finds it unlocked in
// between removes it, so once locked the copy checks it is still there, else tries
// another name. It is empty while its copy takes its number and holds one byte once the
// copy has one: copies starting together take their numbers one at a time under the
// count lock, and each counts only the numbered ones.
class LiveCopies
{
public:
    // Joins and returns this copy's number: the numbered copies alive, itself included.
    // Waits for the count lock. Empty when this copy left first, or could not make or
    // mark its marker in a folder that works (a full disk): a number others cannot see
    // would be a number two copies show. A folder of markers that cannot be used at all
    // has been said, and the copy counts itself alone.
    std::optional<qint16> Join(const QString &appName, FileLock &countLock);
    // At once, without any lock: the marker goes and its lock with it.
    void Leave();
    // The numbered copies alive, this one included while it has not left. Markers of
    // copies that are gone are removed on the way.
    int Count(const QString &appName);

    // Runs with the name of each marker made, before it is locked. For tests.
    void SetAfterCreate(std::function<void(const QString &)> hook) { m_afterCreate = std::move(hook); }

private:
    bool Enter(int folder);

    std::mutex m_mutex;
    int m_marker = -1;
    int m_folder = -1;
    QByteArray m_name;
    bool m_left = false;
    bool m_counted = false;
    std::function<void(const QString &)> m_afterCreate;
};

} // namespace settings
