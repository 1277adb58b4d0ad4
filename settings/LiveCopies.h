#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>

namespace settings {

class FileLock;

// Whether a name in the folder of running copies is a marker's:
// <pid>-<8 lowercase hex digits>, or that with ".new" after it, the
// temporary name earlier versions made their markers under (a copy of one
// of them may still run). Checked by hand: a regular expression would
// bring its engine's code and compiled pattern into every copy's memory
// (about 400 KiB) for this one shape.
bool IsMarkerName(QStringView name);

// The count of running copies, taken from the copies that are alive: each
// holds an flock on a marker file of its own in <store>/running for its
// whole life, so a copy that was killed leaves the count the moment it
// dies, and no update that was skipped can leave the count wrong for good.
//
// A marker is made under its own name and then locked. A count that finds
// it unlocked in between removes it, so the copy checks it is still there
// once locked and otherwise tries another name: a marker that stays is
// locked for its copy's life. It is empty while its copy is taking its
// number and holds one byte once the copy has one: copies that start
// together take their numbers one at a time under the count lock, and each
// counts only the numbered ones.
//
// Only plain files of this user's with a marker's name are ever opened,
// and only through a descriptor of the folder.
class LiveCopies
{
public:
    // Joins the running copies and returns this copy's number: the
    // numbered copies alive, itself included. Waits for the count lock.
    // Empty when this copy left before it had its number.
    std::optional<qint16> Join(const QString &appName, FileLock &countLock);
    // Takes this copy off: its marker goes and its lock with it. At once,
    // without any lock.
    void Leave();
    // The numbered copies alive now, this one included while it has not
    // left. Markers of copies that are gone are removed on the way. With
    // a lock held, every marker looked at is a step of progress on it.
    int Count(const QString &appName, FileLock *held = nullptr);

    // Runs with the name of each marker made, before it is locked: where
    // a count can find it unlocked. For tests.
    void SetAfterCreate(std::function<void(const QString &)> hook);

private:
    bool Enter(int folder);

    std::mutex m_mutex;
    int m_marker = -1;
    int m_folder = -1;
    QString m_name;
    bool m_left = false;
    bool m_counted = false;
    std::function<void(const QString &)> m_afterCreate;
};

} // namespace settings
