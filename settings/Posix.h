#pragma once

#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <functional>
#include <sys/stat.h>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace settings {

// The POSIX helpers of the store, in one place. Nothing in the store's
// folder is trusted: another program, or another user who owns the folder,
// may have put links, pipes or folders where our files belong. Everything
// this program creates, changes or removes there goes through a descriptor
// of the folder and names that are not followed when they are links.

// Keeps a descriptor and closes it.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    { }
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept
        : m_fd(other.Take())
    { }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Take()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

QByteArray Native(const QString &path);
// strerror of errno.
QString ErrorText();

// Every byte or false, errno telling why: a short write is a failure.
bool WriteAll(int fd, const QByteArray &data);
// The whole file, or false; more than limit bytes sets *tooLarge instead.
bool ReadAll(int fd, qint64 limit, QByteArray *data, bool *tooLarge);

// A descriptor for the folder at path; -1 when it cannot be had.
int OpenFolder(const QString &path);
// A descriptor for the store folder, created (0700, with any missing
// parents) when create is set; -1 when it cannot be had.
int OpenStoreFolder(const QString &appName, bool create);
// A descriptor for a folder inside one we hold, never through a link,
// created 0700 if missing; -1 when it is not a real folder.
int OpenSubfolder(int folder, const char *name);
// <$XDG_RUNTIME_DIR>/tallyvex, this user's folder in memory, where a slow
// or full settings disk cannot reach (made 0700 when missing); -1 when
// there is none.
int OpenRuntimeFolder();
// Its path; else /dev/shm, else the system's temporary folder.
QString PrivateFolder();
// A new file of this user's only, never through a link.
int CreateNew(int folder, const QString &name);
// Removes a file of ours left unfinished, errno kept for the report.
void Discard(int folder, const QString &name);

// A regular file of this user's with no other name: one we may write,
// truncate or remove.
bool IsOwnPlainFile(const struct stat &info);
// Renames whatever is at name to name.damaged-<time>, without following
// it; the new name, or empty when it could not be moved.
QString MoveAside(int folder, const QString &name);

QString PasswordDatabaseHome();

// A thread of the store's, detached, with every signal blocked: signals
// are the user-interface thread's to take.
void StartThread(std::function<void()> run);

// CLOCK_MONOTONIC in nanoseconds: the same clock for every copy on the
// machine.
quint64 MonotonicNs();

// What tells a store that does not answer (a dead NFS server, a FUSE
// daemon that hangs) from one that is only slow: a thread of the store's
// that entered a call on the folder and has not come back. From the
// constructor to the destructor this thread works on the store's folder,
// inside the call named last, entered when Call named it: so every call
// is named as it is made, and its clock starts then. A slow disk's 5 s
// fsync is one call of 5 s, however many follow it.
class StoreCalls
{
public:
    explicit StoreCalls(const char *call);
    ~StoreCalls();
    StoreCalls(const StoreCalls &) = delete;
    StoreCalls &operator=(const StoreCalls &) = delete;
    // The next call begins now; outside a StoreCalls scope it is not kept.
    static void Call(const char *call);

    // A wait for another copy, or for another thread of this one, inside
    // a StoreCalls scope: no call of the folder's while it lasts.
    class Waiting
    {
    public:
        Waiting();
        ~Waiting();
        Waiting(const Waiting &) = delete;
        Waiting &operator=(const Waiting &) = delete;

    private:
        const char *m_call;
    };

private:
    const char *m_outer;
};

struct PendingCall {
    const char *call = nullptr; // null when no thread is inside one
    quint64 since = 0; // MonotonicNs() when it was entered
};
// The call this copy's store threads have waited in longest.
PendingCall OldestStoreCall();
// Readable each time a store thread begins a wait for a lock or another
// thread: then a lock holder may be the one to look at.
int StoreWaitsBeganFd();
// While a lock of the store's is held, this thread's calls are also told
// where the copies waiting for it can see them: *since is the time the
// current call was entered, 0 between calls.
void MirrorStoreCalls(std::atomic<quint64> *since);
void StopMirroringStoreCalls(std::atomic<quint64> *since);

// One line on stderr per kind of problem and process.
void ReportOnce(const QString &problem, const QString &message);

} // namespace settings
