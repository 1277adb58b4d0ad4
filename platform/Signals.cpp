/*
 * Carries the three end signals from signal context into the Qt event loop. RouteEndSignals opens
 * the socket pair in g_fds, ties a notifier on end 1 to the callback, and only then installs
 * OnSignal, which writes to end 0.
 */
#include "platform/Signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_fds[2] = {-1, -1};

extern "C" void OnSignal(int signalNumber)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full socket only means an earlier signal is still waiting to be read.
    [[maybe_unused]] const auto written = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

void Handle(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

void RouteEndSignals(QObject *context, std::function<void(int)> received)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        std::fprintf(stderr, "tallyvex: cannot route signals (%s); they end the program at once\n",
                     std::strerror(errno));
        return;
    }
    auto *notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [received = std::move(received)] {
        unsigned char byte = 0;
        // Both ends are non-blocking, so the read after the last byte fails and ends the loop
        // instead of stalling the thread.
        while (::read(g_fds[1], &byte, 1) == 1)
            received(byte);
    });
    QObject::connect(notifier, &QObject::destroyed, [] { Handle(SIG_DFL); });
    Handle(OnSignal);
}

} // namespace platform
