#pragma once

#include <QString>

#include <sys/types.h>
#include <vector>

namespace settings {

// An flock on a file of our own in the store folder: the kernel drops it
// when its holder dies, so nothing stale is ever left to clean up. Waiting
// for it is always waiting in the kernel until it comes; nobody ever goes
// on without it, however long a holder takes or if it never goes on.
//
// The holder says how far it got where a slow disk cannot hold it up (a
// few bytes of memory under $XDG_RUNTIME_DIR), so a waiter can tell a
// holder that works slowly from one that does nothing at all.
class FileLock
{
public:
    // Anything at the name that is not a plain file of this user's (a
    // folder, a pipe, a link) is moved aside and reported once, and a fresh
    // file made: nothing there can switch the lock off. Opened for writing,
    // which NFS needs for the fcntl locks it emulates flock with.
    FileLock(const QString &appName, const QString &name);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits until it is ours; false only when the lock cannot be had at all.
    // Never called on the user-interface thread.
    bool Lock();
    bool TryLock();
    void Unlock();
    // The holder got one step further.
    void Step();

    struct Holder {
        pid_t pid = 0;
        quint64 steps = 0;
        // When it entered the call on the folder it is still in, or 0.
        quint64 callSince = 0;
        quint32 pidNamespace = 0;
    };
    // The holder as it last said, or pid 0 when nobody says.
    Holder SeenHolder() const;
    // Whether holder.pid names the holder here too; true when unknown.
    static bool HolderInOwnPidNamespace(const Holder &holder);
    // The holders of every lock this copy has open, this copy left out.
    static std::vector<Holder> OtherHolders();

    // When the change last made under this lock was asked for (a
    // CLOCK_MONOTONIC time, the same for every copy on the machine), or 0
    // when that cannot be told. A change asked for earlier is older than
    // what is stored, however late it gets the lock.
    quint64 NewestAsk() const;
    void SetNewestAsk(quint64 asked);

private:
    void Say(pid_t pid);

    int m_fd = -1;
    struct Progress *m_progress = nullptr;
    QString m_path;
};

// The store lock, held across every change of the settings file. Nested
// holds on one thread only count; threads of this process take turns.
class StoreLock
{
public:
    enum class Mode { Wait, TryOnly };
    explicit StoreLock(const QString &appName, Mode mode = Mode::Wait);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool Held() const { return m_held; }
    // The lock itself, for a waiter that wants to see its holder.
    static FileLock &Lock(const QString &appName);
    // The same once it has been opened, else null; costs no disk access.
    static FileLock *Existing();

private:
    bool m_held = false;
    bool m_entered = false;
};

} // namespace settings
