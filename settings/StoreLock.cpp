/*
 * Keeps copies of the program, and threads within one copy, from changing the store at the same
 * time. FileLock wraps an flock on a file in the store folder and maps a small shared record in
 * which the holder notes its pid and its steps, for waiters to read without the lock. StoreLock
 * puts a recursive mutex in front of one process-wide FileLock, so the mutex is always taken first
 * and released last. If the lock file cannot be opened, the objects still exist but Lock() and
 * TryLock() return false.
 */
#include "settings/StoreLock.h"

#include "settings/Linux.h"
#include "settings/Posix.h"
#include "settings/StoreNames.h"

#include <QFile>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace settings {

// The layout of the shared record. The fields are atomic because other processes read them without
// holding the lock, and a newly made record is all zeros, which reads as no holder.
struct Progress {
    std::atomic<qint32> pid;
    // The holder's pid namespace (OwnPidNamespace()): its pid names
    // another process in any other.
    std::atomic<quint32> pidNamespace;
    // Rises with every Step() and every Say(), so a waiter that sees the same number twice knows
    // the holder has reported nothing in between.
    std::atomic<quint64> steps;
    std::atomic<quint64> newestAsk;
    // When the holder entered the call on the folder it is in (a
    // MonotonicNs() time), 0 between calls.
    std::atomic<quint64> callSince;
};

namespace {

// Guards g_open. A lock leaves the list under this mutex before its record is unmapped, so
// OtherHolders() cannot read memory that is gone.
std::mutex g_openMutex;
std::vector<const FileLock *> g_open;

// <runtime dir>/tallyvex/lock-<device>-<inode>: one record per lock file,
// in memory, shared by every copy of this user's.
Progress *MapProgress(int lockFd)
{
    struct stat info = {};
    if (::fstat(lockFd, &info) != 0)
        return nullptr;
    const Fd folder(OpenRuntimeFolder());
    if (!folder.Valid())
        return nullptr;
    // Device and inode name the lock file itself, so copies that reached it by different paths
    // still share one record.
    const QByteArray name =
        "lock-" + QByteArray::number(qulonglong(info.st_dev)) + '-' + QByteArray::number(qulonglong(info.st_ino));
    const Fd file(::openat(folder.Get(), name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat fileInfo = {};
    // Only a file that is too short is resized, which fills it with zeros; a record already in use
    // by another copy keeps its values.
    if (!file.Valid() || ::fstat(file.Get(), &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode) ||
        (fileInfo.st_size < qint64(sizeof(Progress)) && ::ftruncate(file.Get(), sizeof(Progress)) != 0))
        return nullptr;
    // The mapping outlives the descriptor, which Fd closes on return.
    void *memory = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    return memory == MAP_FAILED ? nullptr : static_cast<Progress *>(memory);
}

} // namespace

FileLock::FileLock(const QString &appName, const QString &name)
    : m_path(StoreDirectory(appName) + u'/' + name)
{
    // Seen by the close's wait once made, however the making ends.
    const auto seen = qScopeGuard([this] {
        const std::lock_guard guard(g_openMutex);
        g_open.push_back(this);
    });
    const StoreCalls calls("open");
    const Fd folder(OpenStoreFolder(appName, true));
    if (!folder.Valid()) {
        // Before the folder's name, which reads the environment.
        const QString why = ErrorText();
        ReportOnce(
            QStringLiteral("unwritable"),
            QStringLiteral("%1: cannot open the settings folder (%2); the timer works but settings are not saved")
                .arg(StoreDirectory(appName), why));
        return;
    }
    const QByteArray native = Native(name);
    struct stat info = {};
    StoreCalls::Call("stat");
    // AT_SYMLINK_NOFOLLOW looks at a link itself, whose mode is not that of a regular file, so a
    // link is moved aside even when it leads to one of the user's own files.
    if (::fstatat(folder.Get(), native.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwnPlainFile(info)) {
        const QString aside = MoveAside(folder.Get(), name);
        ReportOnce(QStringLiteral("lock-file ") + name,
                   aside.isEmpty()
                       ? QStringLiteral("%1: not a plain file of this user's and cannot be moved aside (%2); "
                                        "settings are not saved")
                             .arg(m_path, ErrorText())
                       : QStringLiteral("%1: not a plain file of this user's; moved aside as %2 and made afresh")
                             .arg(m_path, aside));
    }
    StoreCalls::Call("open");
    // Without O_EXCL an existing lock file is opened as it is: the copies must lock the same inode
    // to shut each other out.
    m_fd = ::openat(folder.Get(), native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // Usually the whole folder is read-only; one line says so for all
        // that follows from it.
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot create the lock file (%2); the timer works but settings are not saved")
                       .arg(m_path, ErrorText()));
        return;
    }
    // Something put there between the look and the open.
    StoreCalls::Call("fstat");
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ReportOnce(QStringLiteral("lock-file ") + name,
                   QStringLiteral("%1: not a plain file of this user's; settings are not saved").arg(m_path));
        ::close(m_fd);
        // Makes Lock() and TryLock() fail from here on, and keeps the destructor from closing the
        // number a second time.
        m_fd = -1;
        return;
    }
    // May be null. The lock works without a record; then its holder is simply not seen and
    // NewestAsk() is 0.
    m_progress = MapProgress(m_fd);
}

FileLock::~FileLock()
{
    {
        const std::lock_guard guard(g_openMutex);
        std::erase(g_open, this);
    }
    if (m_progress)
        ::munmap(m_progress, sizeof(Progress));
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileLock::Lock()
{
    if (m_fd < 0)
        return false;
    {
        // Waiting for another copy is no call the folder fails to answer.
        const StoreCalls::Waiting waiting;
        // A signal can interrupt the wait with EINTR, which is no failure, so the wait starts
        // again.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ReportOnce(QStringLiteral("flock"),
                           QStringLiteral("%1: cannot lock (%2); settings are not saved").arg(m_path, ErrorText()));
                return false;
            }
        }
    }
    Say(::getpid());
    return true;
}

// A lock held elsewhere and a lock that cannot be had both give false, and neither is reported.
bool FileLock::TryLock()
{
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    Say(::getpid());
    return true;
}

void FileLock::Unlock()
{
    // Said before the lock is let go; afterwards the 0 could wipe out the pid of the next holder.
    Say(0);
    ::flock(m_fd, LOCK_UN);
}

void FileLock::Step()
{
    // A step is a call that came back.
    StoreCalls::Call("open");
    if (m_progress)
        m_progress->steps.fetch_add(1, std::memory_order_relaxed);
}

// Records the holder's pid after the lock is taken, or 0 before it is released. Both count as a
// step, so a process that lets go and locks again shows the same pid but a higher count.
void FileLock::Say(pid_t pid)
{
    if (!m_progress)
        return;
    if (pid) {
        m_progress->pidNamespace.store(OwnPidNamespace(), std::memory_order_relaxed);
        MirrorStoreCalls(&m_progress->callSince);
    } else {
        StopMirroringStoreCalls(&m_progress->callSince);
    }
    m_progress->pid.store(pid, std::memory_order_relaxed);
    m_progress->steps.fetch_add(1, std::memory_order_relaxed);
}

quint64 FileLock::NewestAsk() const
{
    return m_progress ? m_progress->newestAsk.load() : 0;
}

void FileLock::SetNewestAsk(quint64 asked)
{
    if (!m_progress)
        return;
    // The stored time only moves forward. A failed exchange reloads seen: with 50 stored and 70
    // asked, if another copy puts 90 in first, seen becomes 90 and the loop ends with 90 kept.
    quint64 seen = m_progress->newestAsk.load();
    while (seen < asked && !m_progress->newestAsk.compare_exchange_weak(seen, asked)) { }
}

FileLock::Holder FileLock::SeenHolder() const
{
    if (!m_progress)
        return {};
    // The fields are loaded one by one, not as a snapshot, so they can come from two holders when
    // the lock changes hands meanwhile.
    return {pid_t(m_progress->pid.load(std::memory_order_relaxed)), m_progress->steps.load(std::memory_order_relaxed),
            m_progress->callSince.load(), m_progress->pidNamespace.load(std::memory_order_relaxed)};
}

bool FileLock::HolderInOwnPidNamespace(const Holder &holder)
{
    return holder.pidNamespace == 0 || OwnPidNamespace() == 0 || holder.pidNamespace == OwnPidNamespace();
}

std::vector<FileLock::Holder> FileLock::OtherHolders()
{
    std::vector<Holder> holders;
    const std::lock_guard guard(g_openMutex);
    for (const FileLock *lock : g_open) {
        const Holder holder = lock->SeenHolder();
        // The same pid in another pid namespace is a different process, so an equal pid alone does
        // not leave a holder out.
        if (holder.pid > 0 && (holder.pid != ::getpid() || !HolderInOwnPidNamespace(holder)))
            holders.push_back(holder);
    }
    return holders;
}

namespace {

// Guards g_depth and g_held. It is recursive so that a thread already holding the store can enter
// again; g_storeLock is atomic because Existing() reads it without this mutex.
std::recursive_mutex g_storeMutex;
int g_depth = 0;
bool g_held = false;
std::atomic<FileLock *> g_storeLock{nullptr};

} // namespace

FileLock &StoreLock::Lock(const QString &appName)
{
    // One application name per process; opened once, at first use, and
    // never closed: a thread may still wait on it while the program ends.
    static std::once_flag once;
    // Only the first call's appName counts; later ones get the same lock whatever they pass.
    std::call_once(once, [&] { g_storeLock = new FileLock(appName, StoreLockFileName()); });
    return *g_storeLock;
}

FileLock *StoreLock::Existing()
{
    return g_storeLock.load();
}

StoreLock::StoreLock(const QString &appName, Mode mode)
{
    // The mutex is needed besides the flock: an flock belongs to the open file, which all threads
    // here share, so it would not keep them apart.
    if (mode == Mode::Wait) {
        const StoreCalls::Waiting waiting;
        g_storeMutex.lock();
    } else if (!g_storeMutex.try_lock())
        return;
    m_entered = true;
    // Only the outermost hold touches the flock. A nested one takes the depth from 1 to 2 and
    // copies g_held, so it is not held either if the outer one failed.
    if (g_depth++ == 0)
        g_held = mode == Mode::Wait ? Lock(appName).Lock() : Lock(appName).TryLock();
    m_held = g_held;
}

StoreLock::~StoreLock()
{
    if (!m_entered)
        return;
    // The flock goes only when the depth is back at 0, and the mutex after it, so the next thread
    // finds both variables settled.
    if (--g_depth == 0 && g_held) {
        StoreLock::Lock(QString()).Unlock();
        g_held = false;
    }
    g_storeMutex.unlock();
}

} // namespace settings
