/*
 * Wraps the system calls the store is built on and records, for each thread that uses them, which
 * store call it is inside and since when. A StoreCalls object opens such a record, Call() renames
 * it and restarts its time before the next system call, and Waiting clears it while the thread
 * waits for something else. The records enter themselves in a process-wide registry, which
 * OldestStoreCall searches from another thread. Its mutex guards the list of threads, while the
 * names and times are atomics that may change during the search.
 */
#include "settings/Posix.h"

#include "settings/StoreNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSettings, "tallyvex.settings")

namespace settings {

namespace {

// mkdir -p, each folder it makes private to this user.
bool MakePath(const QByteArray &path)
{
    // Starts past the leading slash: "/a/b" makes "/a", then "/a/b" once no further slash is
    // found. EEXIST passes for a plain file too; opening the path as a folder is what tells them
    // apart.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        StoreCalls::Call("mkdir");
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

} // namespace

Fd::~Fd()
{
    if (m_fd >= 0) {
        // A close on a network or FUSE folder asks its server too.
        StoreCalls::Call("close");
        ::close(m_fd);
    }
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

QString ErrorText()
{
    // Reads errno as it stands, so it has to come before any other call that may change it.
    return QString::fromLocal8Bit(::strerror(errno));
}

bool WriteAll(int fd, const QByteArray &data)
{
    for (qsizetype done = 0; done < data.size();) {
        StoreCalls::Call("write");
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // Nothing was written though bytes remain: trying again could loop for ever, and write
            // has set no errno for the caller to report.
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Returns true for a file over the limit as well, so callers must check tooLarge before using
// data, which is then either untouched or cut off partway. A file of exactly limit bytes passes.
// Files in /proc give their size as 0, so for them only the check in the loop keeps the limit.
bool ReadAll(int fd, qint64 limit, QByteArray *data, bool *tooLarge)
{
    *tooLarge = false;
    struct stat info = {};
    StoreCalls::Call("fstat");
    if (::fstat(fd, &info) != 0)
        return false;
    if (info.st_size > limit) {
        *tooLarge = true;
        return true;
    }
    data->clear();
    char buffer[65536];
    for (;;) {
        StoreCalls::Call("read");
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data->append(buffer, n);
            // It may grow while read.
            if (data->size() > limit) {
                *tooLarge = true;
                return true;
            }
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

int OpenFolder(const QString &path)
{
    StoreCalls::Call("open");
    return ::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenStoreFolder(const QString &appName, bool create)
{
    const QString directory = StoreDirectory(appName);
    if (directory.isEmpty()) {
        ReportOnce(QStringLiteral("no-home"),
                   QStringLiteral("neither XDG_CONFIG_HOME nor a home folder is known; settings are not saved"));
        return -1;
    }
    if (create)
        MakePath(Native(directory));
    return OpenFolder(directory);
}

int OpenSubfolder(int folder, const char *name)
{
    // The result is not looked at, since the folder usually exists already; the open decides and
    // leaves its errno. O_NOFOLLOW makes it refuse a link under this name.
    StoreCalls::Call("mkdir");
    ::mkdirat(folder, name, 0700);
    StoreCalls::Call("open");
    return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.startsWith('/'))
        return -1;
    const Fd base(::open(runtime.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return base.Valid() ? OpenSubfolder(base.Get(), "tallyvex") : -1;
}

QString PrivateFolder()
{
    // Opened only to make sure that the folder exists and can be used; the descriptor closes
    // again, as the caller gets a path.
    if (const Fd folder(OpenRuntimeFolder()); folder.Valid())
        return QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/tallyvex");
    // Memory too, on every Linux that has no session of its own.
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        return QStringLiteral("/dev/shm");
    return QDir::tempPath();
}

int CreateNew(int folder, const QString &name)
{
    StoreCalls::Call("open");
    // O_EXCL fails with EEXIST if the name is taken, even by a dangling link, so an existing file
    // is never opened or cut short.
    return ::openat(folder, Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void Discard(int folder, const QString &name)
{
    // Kept so that a caller cleaning up after a failed step can still report that step's error.
    const int error = errno;
    StoreCalls::Call("unlink");
    ::unlinkat(folder, Native(name).constData(), 0);
    errno = error;
}

bool IsOwnPlainFile(const struct stat &info)
{
    // The link count rules out a file that also has a name elsewhere, and one already unlinked,
    // whose count is 0.
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

QString MoveAside(int folder, const QString &name)
{
    const QString aside = name + QStringLiteral(".damaged-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    StoreCalls::Call("rename");
    if (::renameat(folder, Native(name).constData(), folder, Native(aside).constData()) != 0)
        return QString();
    return aside;
}

QString PasswordDatabaseHome()
{
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    // A return of 0 with found still null means that there is no entry. The strings point into
    // buffer, so the path is copied out before it goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QString();
}

void StartThread(std::function<void()> run)
{
    sigset_t all, previous;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so blocking first leaves no moment in which it
    // could be handed a signal. The thread is detached: whatever run refers to must live as long
    // as it does.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread(std::move(run)).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

quint64 MonotonicNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * 1'000'000'000ULL + quint64(now.tv_nsec);
}

namespace {

// One per thread that has ever been inside a call on the store; read by
// the thread that waits at the close.
struct ThreadCalls {
    // Null outside store calls. Only the pointer is kept, so names must outlive their use, as
    // string literals do.
    std::atomic<const char *> call{nullptr};
    std::atomic<quint64> since{0};
    // Touched only by the owning thread and therefore without a lock.
    std::vector<std::atomic<quint64> *> mirrors;

    ThreadCalls();
    ~ThreadCalls();
    void Enter(const char *name)
    {
        const quint64 now = MonotonicNs();
        // The time goes before the name: a reader that sees the new name then finds the time
        // changed and reads again, rather than pairing the new call with the old call's time.
        since.store(now);
        call.store(name);
        for (std::atomic<quint64> *mirror : mirrors)
            mirror->store(now);
    }
    void Leave()
    {
        call.store(nullptr);
        since.store(0);
        for (std::atomic<quint64> *mirror : mirrors)
            mirror->store(0);
    }
};

struct CallRegistry {
    std::mutex mutex;
    std::vector<ThreadCalls *> threads;
};

// Never destroyed: threads blocked in the kernel keep theirs to the end.
CallRegistry &Registry()
{
    static CallRegistry *registry = new CallRegistry;
    return *registry;
}

ThreadCalls::ThreadCalls()
{
    const std::lock_guard guard(Registry().mutex);
    Registry().threads.push_back(this);
}

ThreadCalls::~ThreadCalls()
{
    // OldestStoreCall holds this mutex for its whole search, so a thread's record cannot vanish
    // while it is being read.
    const std::lock_guard guard(Registry().mutex);
    std::erase(Registry().threads, this);
}

thread_local ThreadCalls t_calls;

} // namespace

StoreCalls::StoreCalls(const char *call)
    : m_outer(t_calls.call.load())
{
    t_calls.Enter(call);
}

StoreCalls::~StoreCalls()
{
    // Back to the enclosing call with a fresh time: the time spent in the inner one is not charged
    // to it.
    if (m_outer)
        t_calls.Enter(m_outer);
    else
        t_calls.Leave();
}

void StoreCalls::Call(const char *call)
{
    // Does nothing outside a StoreCalls object, so helpers such as WriteAll can also serve
    // unrecorded work. Restarting the time means that ten calls of one second each never look like
    // one of ten.
    if (t_calls.call.load())
        t_calls.Enter(call);
}

namespace {

// Never closed: a store thread may begin a wait as the program ends.
const std::array<int, 2> &WaitsBeganPipe()
{
    static const std::array<int, 2> ends = [] {
        std::array<int, 2> made{-1, -1};
        if (::pipe2(made.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            made = {-1, -1};
        return made;
    }();
    return ends;
}

} // namespace

int StoreWaitsBeganFd()
{
    return WaitsBeganPipe()[0];
}

StoreCalls::Waiting::Waiting()
    : m_call(t_calls.call.load())
{
    if (!m_call)
        return;
    // Cleared before the byte is written, so that a thread woken by the pipe no longer finds this
    // call on record.
    t_calls.Leave();
    // A full pipe already tells.
    [[maybe_unused]] const auto written = ::write(WaitsBeganPipe()[1], "w", 1);
}

StoreCalls::Waiting::~Waiting()
{
    if (m_call)
        t_calls.Enter(m_call);
}

PendingCall OldestStoreCall()
{
    PendingCall oldest;
    const std::lock_guard guard(Registry().mutex);
    for (const ThreadCalls *thread : Registry().threads) {
        // The call and its time are two stores: read until they agree.
        quint64 since = thread->since.load();
        const char *call = thread->call.load();
        while (since != thread->since.load()) {
            since = thread->since.load();
            call = thread->call.load();
        }
        // The smallest start time wins: of calls begun at 500 and 300, the one from 300 is
        // returned. With no thread inside a call, the result's name stays null.
        if (call && since && (!oldest.call || since < oldest.since))
            oldest = {call, since};
    }
    return oldest;
}

void MirrorStoreCalls(std::atomic<quint64> *since)
{
    t_calls.mirrors.push_back(since);
    // A call already under way shows at once, with its own start time.
    since->store(t_calls.call.load() ? t_calls.since.load() : 0);
}

void StopMirroringStoreCalls(std::atomic<quint64> *since)
{
    // Must run on the thread that began the mirroring: the list is per thread, and elsewhere
    // nothing would be erased and the owner would go on writing to since.
    std::erase(t_calls.mirrors, since);
    since->store(0);
}

void ReportOnce(const QString &problem, const QString &message)
{
    // The store's work runs on threads of its own as well as the caller's.
    static std::mutex mutex;
    static QSet<QString> reported;
    {
        const std::lock_guard guard(mutex);
        if (reported.contains(problem))
            return;
        reported.insert(problem);
    }
    // Logged after the mutex is released, so a slow log does not hold up other threads' reports.
    // The problem is the key: a later message for the same one is dropped even if its text
    // differs.
    qCWarning(lcSettings).noquote() << message;
}

} // namespace settings
