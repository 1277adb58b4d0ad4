#include "settings/StoreLock.h"

#include "settings/InstanceMarkers.h"
#include "settings/SettingsStore.h"

#include <QDir>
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

extern "C" void OnDeadline(int) { }

// Interrupts a blocking call of this thread once the deadline has passed:
// a one-shot timer whose signal goes to this thread only, with a handler
// installed without SA_RESTART, so the call returns EINTR.
class Deadline
{
public:
    explicit Deadline(int ms)
    {
        static const int signalNumber = [] {
            struct sigaction action = {};
            action.sa_handler = OnDeadline;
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
            when.it_value.tv_sec = ms / 1000;
            when.it_value.tv_nsec = (ms % 1000) * 1'000'000L;
            ::timer_settime(m_timer, 0, &when, nullptr);
        }
    }
    ~Deadline()
    {
        if (m_armed)
            ::timer_delete(m_timer);
    }
    bool Armed() const { return m_armed; }

private:
    timer_t m_timer = {};
    bool m_armed = false;
};

} // namespace

StoreLock::StoreLock(const QString &appName)
{
    if (g_depth++ > 0) {
        m_held = g_heldOuter;
        return;
    }
    m_outermost = true;
    const QString directory = StoreDirectory(appName);
    QDir().mkpath(directory);
    const QString path = directory + QStringLiteral("/") + StoreLockFileName();
    g_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (g_fd < 0) {
        // Usually the whole folder is read-only; one line says so for all
        // that follows from it.
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot create the lock file (%2); the timer works but settings are not saved")
                       .arg(path, QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    // A blocking wait: the kernel wakes a waiter as soon as the lock is
    // free, so copies hammering the store together all get their turn;
    // polling with pauses let busy copies starve the others past the
    // deadline. The deadline interrupts the wait.
    int result = ::flock(g_fd, LOCK_EX | LOCK_NB);
    if (result != 0 && errno == EWOULDBLOCK) {
        QElapsedTimer clock;
        clock.start();
        const Deadline deadline(DeadlineMs);
        // Another signal may interrupt the wait early; only the deadline
        // ends it. Without a timer, poll instead.
        do {
            if (deadline.Armed()) {
                result = ::flock(g_fd, LOCK_EX);
            } else if ((result = ::flock(g_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EWOULDBLOCK) {
                const timespec pause{0, 1'000'000L};
                ::nanosleep(&pause, nullptr);
                errno = EINTR;
            }
        } while (result != 0 && errno == EINTR && clock.elapsed() < DeadlineMs);
    }
    if (result == 0) {
        m_held = true;
    } else if (errno == EINTR || errno == EWOULDBLOCK) {
        ReportOnce(QStringLiteral("lock-timeout"),
                   QStringLiteral("%1: another copy held the lock for more than %2 ms; going on without it")
                       .arg(path)
                       .arg(DeadlineMs));
    } else {
        ReportOnce(QStringLiteral("lock-flock"),
                   QStringLiteral("%1: cannot lock (%2); going on without the lock")
                       .arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    g_heldOuter = m_held;
    if (m_held)
        ResolveInterruptedMarkers(appName);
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
