#pragma once

#include "settings/SettingsFile.h"

#include <QStringView>

#include <functional>
#include <mutex>
#include <optional>

namespace settings {

class FileLock;

// <pid>-<8 lowercase hex digits>, maybe with ".new" after it (earlier versions' temporary
// name). By hand: a regular expression would bring its engine into every copy for one shape.
bool IsMarkerName(QStringView name);

// Each running copy holds an flock on a marker of its own in <store>/running (O_CLOEXEC), so
// a killed copy leaves the count as it dies. A marker is empty while its copy takes its
// number under the count lock and holds one byte once it has one; only those are counted.
class LiveCopies
{
public:
    // The numbered copies alive, this one included. Empty when it left first or could not
    // make or mark its marker (a full disk): a number others cannot see could be shown
    // twice. A folder of markers that cannot be used at all is said; the copy is then 1.
    std::optional<qint16> Join(FileLock &countLock);
    // At once, without any lock: the marker goes and its lock with it.
    void Leave();
    // The numbered copies alive, this one while it has not left; dead copies' markers go.
    // Empty, with errno set, when the folder of markers cannot be listed: any count would be a guess.
    std::optional<int> Count();

    // Runs with the name of each marker made, before it is locked. For tests.
    void SetAfterCreate(std::function<void(const QString &)> hook) { m_afterCreate = std::move(hook); }

private:
    bool Enter(int folder);

    std::mutex m_mutex;
    Fd m_marker;
    Fd m_folder;
    QByteArray m_name;
    bool m_left = false;
    bool m_counted = false;
    std::function<void(const QString &)> m_afterCreate;
};

} // namespace settings
