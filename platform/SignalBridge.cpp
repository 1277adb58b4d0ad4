#include "platform/SignalBridge.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// An orderly close on a signal is no problem, so it is told at debug level,
// which is off unless QT_LOGGING_RULES="tallyvex.signals.debug=true" turns
// it on; a logout would otherwise fill the session log.
Q_LOGGING_CATEGORY(lcSignals, "tallyvex.signals", QtInfoMsg)

namespace platform {

namespace {

int g_fds[2] = {-1, -1};
constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full socket only means an earlier signal is still waiting to be read.
    [[maybe_unused]] const auto written = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) {
        qCWarning(lcSignals, "cannot create the signal socket pair: %s; signals end the program at once",
                  strerror(errno));
        return;
    }
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalBridge::ReadPending);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

SignalBridge::~SignalBridge()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

void SignalBridge::ReadPending()
{
    unsigned char byte = 0;
    while (::read(g_fds[1], &byte, 1) == 1) {
        qCDebug(lcSignals, "received %s; closing",
                sigabbrev_np(byte) ? qPrintable(QStringLiteral("SIG") + QLatin1String(sigabbrev_np(byte)))
                                   : "a signal");
        Q_EMIT Received(byte);
    }
}

} // namespace platform
