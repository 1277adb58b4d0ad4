#include "platform/Application.h"

#include "platform/Form.h"

#include "resources/AppIcon.h"
#include "resources/VersionInfo.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The program's one route for the three signals: the handler only writes
// the number to a socket pair, which a QSocketNotifier reads.
int g_fds[2] = {-1, -1};

extern "C" void OnSignal(int signalNumber)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full socket only means an earlier signal is still waiting to be read.
    [[maybe_unused]] const auto written = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

void Handle(void (*handler)(int))
{
    // One ignored by whoever started the program (nohup, a script's
    // background job) stays ignored, as was asked: read before the first
    // change.
    static const sigset_t inheritedIgnored = [] {
        sigset_t ignored;
        sigemptyset(&ignored);
        struct sigaction inherited = {};
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
            if (::sigaction(signalNumber, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
                sigaddset(&ignored, signalNumber);
        return ignored;
    }();
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        if (!sigismember(&inheritedIgnored, signalNumber))
            ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("tallyvex"));
    // Ties the windows to the installed desktop entry (task bars, docks).
    setDesktopFileName(QLatin1String(versioninfo::ApplicationId));
    setWindowIcon(resources::AppIcon());
    // The program ends when its last window is unloaded, not when the last
    // one happens to be hidden.
    setQuitOnLastWindowClosed(false);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) == 0) {
        auto *notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            unsigned char byte = 0;
            while (::read(g_fds[1], &byte, 1) == 1) {
                if (Form *form = FirstLoadedForm())
                    form->close();
                else
                    Q_EMIT EndRequested(byte);
            }
        });
        // The default actions come back with the application gone.
        connect(notifier, &QObject::destroyed, [] { Handle(SIG_DFL); });
        Handle(OnSignal);
    } else {
        std::fprintf(stderr, "tallyvex: cannot route signals (%s); they end the program at once\n",
                     std::strerror(errno));
    }
    // A quit that did not come through a window (the session manager ending
    // the session): close the windows now, so their close handlers run.
    connect(this, &QCoreApplication::aboutToQuit, this, [] {
        while (Form *form = FirstLoadedForm()) {
            form->close();
            if (form == FirstLoadedForm())
                Unload(*form);
        }
    });
}

} // namespace platform
