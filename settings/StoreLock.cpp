#include "settings/StoreLock.h"

#include "settings/StoreFolder.h"

#include <QByteArrayList>
#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace settings {

namespace {

int g_depth = 0;
int g_fd = -1;
bool g_heldOuter = false;
// The copy that last kept us waiting past a deadline.
pid_t g_stuckHolder = 0;

constexpr int SliceMs = 25;

extern "C" void OnSlice(int) { }

// Interrupts a blocking call of this thread every slice: a periodic timer
// whose signal goes to this thread only, with a handler installed without
// SA_RESTART, so the call returns EINTR and the waiter can look again.
class SliceTimer
{
public:
    SliceTimer()
    {
        static const int signalNumber = [] {
            struct sigaction action = {};
            action.sa_handler = OnSlice;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGRTMIN + 3, &action, nullptr);
            return SIGRTMIN + 3;
        }();
        sigevent event = {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signalNumber;
        event._sigev_un._tid = ::gettid();
        m_armed = ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        if (m_armed) {
            itimerspec when = {};
            when.it_value.tv_nsec = SliceMs * 1'000'000L;
            when.it_interval = when.it_value;
            ::timer_settime(m_timer, 0, &when, nullptr);
        }
    }
    ~SliceTimer()
    {
        if (m_armed)
            ::timer_delete(m_timer);
    }
    bool Armed() const { return m_armed; }

private:
    timer_t m_timer = {};
    bool m_armed = false;
};

QByteArray ReadProcFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            data.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return data;
}

// The process holding the flock on the file behind fd, from the kernel's
// table of locks; 0 when it cannot be told.
pid_t LockHolder(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return 0;
    const QByteArray inode = ':' + QByteArray::number(qulonglong(info.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; waiters show "->".
    for (const QByteArray &line : ReadProcFile("/proc/locks").split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[3] == "WRITE" && fields[5].endsWith(inode))
            return pid_t(fields[4].toInt());
    }
    return 0;
}

// Stopped by a signal or by a debugger: it will not let go by itself.
bool IsStopped(pid_t pid)
{
    const QByteArray stat = ReadProcFile(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0 || end + 2 >= stat.size())
        return false;
    const char state = stat[end + 2];
    return state == 'T' || state == 't';
}

enum class Wait { Taken, Stopped, TimedOut, Failed };

// Waits in the kernel, which wakes a waiter as soon as the lock is free, so
// copies hammering the store together all get their turn. Every slice it
// looks at who holds the lock.
Wait WaitForLock(int fd, pid_t *holder)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Wait::Taken;
    if (errno != EWOULDBLOCK)
        return Wait::Failed;
    *holder = LockHolder(fd);
    const int limit = *holder != 0 && *holder == g_stuckHolder ? StoreLock::StuckWaitMs : StoreLock::DeadlineMs;
    QElapsedTimer clock;
    clock.start();
    qint64 stoppedSince = -1;
    const SliceTimer slices;
    for (;;) {
        int result;
        if (slices.Armed()) {
            result = ::flock(fd, LOCK_EX);
        } else if ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK) {
            const timespec pause{0, SliceMs * 1'000'000L};
            ::nanosleep(&pause, nullptr);
            errno = EINTR;
        }
        if (result == 0)
            return Wait::Taken;
        if (errno != EINTR)
            return Wait::Failed;
        if (const pid_t now = LockHolder(fd); now != 0)
            *holder = now;
        if (*holder != 0 && IsStopped(*holder)) {
            if (stoppedSince < 0)
                stoppedSince = clock.elapsed();
            if (clock.elapsed() - stoppedSince >= StoreLock::StoppedWaitMs)
                return Wait::Stopped;
        } else {
            stoppedSince = -1;
        }
        if (clock.elapsed() >= limit)
            return Wait::TimedOut;
    }
}

} // namespace

StoreLock::StoreLock(const QString &appName)
{
    if (g_depth++ > 0) {
        m_held = g_heldOuter;
        return;
    }
    m_outermost = true;
    const QString path = StoreDirectory(appName) + u'/' + StoreLockFileName();
    const Fd folder(OpenStoreFolder(appName, true));
    // Read-only is enough for flock, and a lock file that is a link, a pipe
    // or a folder is never opened through.
    g_fd = folder.Valid() ? ::openat(folder.Get(), qPrintable(StoreLockFileName()),
                                     O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)
                          : -1;
    if (g_fd < 0) {
        if (errno == ELOOP) {
            ReportOnce(QStringLiteral("lock-file"),
                       QStringLiteral("%1: the lock file is a link; going on without the lock").arg(path));
        } else {
            // Usually the whole folder is read-only; one line says so for
            // all that follows from it.
            ReportOnce(
                QStringLiteral("unwritable"),
                QStringLiteral("%1: cannot create the lock file (%2); the timer works but settings are not saved")
                    .arg(path, QString::fromLocal8Bit(strerror(errno))));
        }
        return;
    }
    struct stat info = {};
    if (::fstat(g_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ReportOnce(QStringLiteral("lock-file"),
                   QStringLiteral("%1: the lock file is not a plain file; going on without the lock").arg(path));
        ::close(g_fd);
        g_fd = -1;
        return;
    }
    pid_t holder = 0;
    switch (WaitForLock(g_fd, &holder)) {
    case Wait::Taken:
        m_held = true;
        break;
    case Wait::Stopped:
        ReportOnce(QStringLiteral("lock-stopped"),
                   QStringLiteral("%1: copy %2 is stopped while it holds the lock; going on without it")
                       .arg(path)
                       .arg(holder));
        break;
    case Wait::TimedOut:
        g_stuckHolder = holder;
        ReportOnce(QStringLiteral("lock-timeout"),
                   QStringLiteral("%1: another copy held the lock for more than %2 ms; going on without it")
                       .arg(path)
                       .arg(DeadlineMs));
        break;
    case Wait::Failed:
        ReportOnce(QStringLiteral("lock-flock"),
                   QStringLiteral("%1: cannot lock (%2); going on without the lock")
                       .arg(path, QString::fromLocal8Bit(strerror(errno))));
        break;
    }
    g_heldOuter = m_held;
}

StoreLock::~StoreLock()
{
    if (--g_depth > 0 || !m_outermost)
        return;
    if (g_fd >= 0) {
        ::close(g_fd); // releases the flock
        g_fd = -1;
    }
    g_heldOuter = false;
}

} // namespace settings
