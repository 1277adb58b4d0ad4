/*
 * Tells from /proc and the cgroup files whether a process is stopped or frozen, and lets a thread
 * wait for another thread's Set(), an end signal or a readable descriptor, whichever comes first.
 * The signal handler and the wait meet in one process-wide pipe: the handler writes the signal's
 * number as a byte, and WaitOrEndSignal polls the read end beside its eventfd. RouteEndSignalsHere
 * sets up the pipe and handlers once; the wait calls it too, so an earlier call only brings the
 * routing forward.
 */
#include "settings/Linux.h"

#include "settings/Posix.h"

#include <QByteArrayList>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

QByteArray ReadSmallFile(const QByteArray &path)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    QByteArray data;
    bool tooLarge = false;
    if (!fd.Valid() || !ReadAll(fd.Get(), 65536, &data, &tooLarge) || tooLarge)
        return {};
    return data;
}

bool CgroupFrozen(pid_t pid)
{
    const QByteArray cgroups = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/cgroup");
    for (const QByteArray &line : cgroups.split('\n')) {
        // "7:freezer:/path" (v1) or "0::/path" (v2).
        const QByteArrayList fields = line.split(':');
        if (fields.size() < 3)
            continue;
        // The path may hold colons itself, so all after the second is joined again: "0::/a:b"
        // splits into "0", "", "/a" and "b", and gives "/a:b".
        const QByteArray path = fields.mid(2).join(':');
        if (fields[1] == "freezer") {
            const QByteArray state = ReadSmallFile("/sys/fs/cgroup/freezer" + path + "/freezer.state");
            if (state.startsWith("FROZEN") || state.startsWith("FREEZING"))
                return true;
        } else if (fields[0] == "0" && fields[1].isEmpty()) {
            // The unified hierarchy is at the top on a v2 system, beside
            // the v1 ones on a hybrid one.
            for (const char *root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                if (ReadSmallFile(root + path + "/cgroup.freeze").trimmed() == "1")
                    return true;
        }
    }
    return false;
}

int g_signalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int signalNumber)
{
    // The handler can run between a failed call and the reading of its errno, so write must not
    // leave its own there.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool IsHeldStill(pid_t pid)
{
    if (pid <= 0)
        return false;
    const QByteArray stat = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    // The name in parentheses may itself hold spaces and ")", so only the last one ends it: in "42
    // (a) b) T 1" the state is the T two places on.
    const qsizetype end = stat.lastIndexOf(')');
    if (end >= 0 && end + 2 < stat.size() && (stat[end + 2] == 'T' || stat[end + 2] == 't'))
        return true;
    return CgroupFrozen(pid);
}

quint32 OwnPidNamespace()
{
    static const quint32 own = [] {
        struct stat info = {};
        return ::stat("/proc/self/ns/pid", &info) == 0 ? quint32(info.st_ino) : 0;
    }();
    return own;
}

QString SignalName(int signalNumber)
{
    const char *name = sigabbrev_np(signalNumber);
    return name ? QStringLiteral("SIG") + QLatin1String(name) : QStringLiteral("signal %1").arg(signalNumber);
}

Event::Event()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

Event::~Event()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Event::Set()
{
    // The eventfd adds this to its counter: a Set() before the wait is kept, and several before
    // one read wake it once.
    const quint64 one = 1;
    [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
}

void RouteEndSignalsHere()
{
    // The user-interface thread's own route for these signals ends with its
    // event loop: from here on they come to this pipe, whichever thread the
    // kernel hands them to.
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Installed only after the pipe exists, so the handler has a descriptor to write to.
        // SA_RESTART lets many interrupted calls in other threads resume instead of failing with
        // EINTR.
        struct sigaction action = {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signalNumber, &action, nullptr);
    });
}

int Event::WaitOrEndSignal(int timeoutMs, int orFd)
{
    RouteEndSignalsHere();
    pollfd fds[3] = {{m_fd, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}, {orFd, POLLIN, 0}};
    for (;;) {
        // poll passes over a descriptor of -1.
        const int ready = ::poll(fds, 3, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready == 0)
            return -1;
        quint64 count = 0;
        // Looked at before the signal: when both are there the wait returns 0, and the signal's
        // byte stays in the pipe for the next wait.
        if ((fds[0].revents & POLLIN) && ::read(m_fd, &count, sizeof count) == sizeof count)
            return 0;
        unsigned char byte = 0;
        if ((fds[1].revents & POLLIN) && ::read(g_signalPipe[0], &byte, 1) == 1)
            return byte;
        char drained[64];
        if ((fds[2].revents & POLLIN) && ::read(orFd, drained, sizeof drained) > 0)
            return -1;
    }
}

} // namespace settings
