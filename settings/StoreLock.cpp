#include "StoreLock.h"

#include "InstanceMarkers.h"
#include "SettingsStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cerrno>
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

void SleepMs(int ms)
{
    const timespec pause{0, ms * 1'000'000L};
    ::nanosleep(&pause, nullptr);
}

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
    // Short random pauses rather than a blocking wait: many copies started
    // together then get through in a few milliseconds each, and a deadline
    // still bounds the wait.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(g_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ReportOnce(QStringLiteral("lock-flock"), QStringLiteral("%1: cannot lock (%2); going on without the lock")
                                                         .arg(path, QString::fromLocal8Bit(strerror(errno))));
            break;
        }
        if (clock.elapsed() >= DeadlineMs) {
            ReportOnce(QStringLiteral("lock-timeout"),
                       QStringLiteral("%1: another copy held the lock for more than %2 ms; going on without it")
                           .arg(path)
                           .arg(DeadlineMs));
            break;
        }
        SleepMs(1 + QRandomGenerator::global()->bounded(4));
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
