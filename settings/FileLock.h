#pragma once

#include "settings/SettingsFile.h"

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace settings {

// An flock on a file of our own in the store folder, which the kernel drops when its holder
// dies. Anything planted at the name is moved aside, said once, and a fresh file made. Opened
// for writing: NFS needs it to emulate flock.
class FileLock
{
public:
    // withoutIt ends each line that says the lock cannot be had.
    explicit FileLock(const QString &name, const QString &withoutIt = QStringLiteral("settings are not saved"));
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Once locked, the descriptor is still the file the name leads to: one moved aside or
    // replaced meanwhile is let go and the new one taken, or two copies would each hold it.
    bool Lock(bool wait = true);
    void Unlock();

    // Whether a change asked for at asked (MonotonicNs) is older than the last one made
    // under this lock, as its bytes say. Only while locked.
    bool OlderThanNewest(quint64 asked) const;
    void SetNewest(quint64 asked);

    // The file as /proc/locks names it.
    dev_t ListedDevice() const { return m_listedDevice; }
    ino_t Inode() const { return m_inode; }

private:
    bool Open();

    QString m_path;
    QByteArray m_name;
    QString m_withoutIt;
    Fd m_fd;
    dev_t m_device = 0;
    dev_t m_listedDevice = 0;
    ino_t m_inode = 0;
};

// A monotonic time means nothing in another boot.
QByteArray BootId();
// The newest-ask rule on a lock file's bytes ("<boot id> <time>\n"): a stamp of another boot,
// or one that cannot be read, is older than any request.
bool OlderThanStamp(QByteArrayView stamp, QByteArrayView bootId, quint64 asked);

// Held across every change of the settings file. Nested holds on one thread only count;
// threads of this process take turns.
class StoreLock
{
public:
    enum class Mode { Wait, TryOnly };
    explicit StoreLock(Mode mode = Mode::Wait);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool Held() const { return m_held; }
    // Opened at first use and never closed: a thread may wait on it as the program ends.
    static FileLock &Lock();
    // The same once opened, else null.
    static FileLock *Existing();

private:
    bool m_held = false;
    bool m_entered = false;
};

} // namespace settings
