#include "platform/Application.h"
#include "platform/Form.h"
#include "session/SessionKeeper.h"
#include "settings/Store.h"
#include "startup/CommandLine.h"
#include "startup/DisplayPlatform.h"
#include "startup/StartSpeed.h"
#include "timer/TimerFrm.h"

#include <QStyle>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Qt ends a start with no window system to reach (a display gone, a
// platform that cannot load) by abort(): a core dump, and a line that
// advises reinstalling. Its lines before say why; ours ends the copy as a
// kill would, which the store is made for.
void NoWindowSystemIsNoCrash(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg &&
        message.startsWith(QLatin1String("This application failed to start because no Qt platform plugin"))) {
        std::fputs("tallyvex: no window system could be reached (the lines above say why)\n", stderr);
        ::_exit(1);
    }
    g_qtHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    // Started with a standard stream closed, the first file opened would take
    // its number, and every line for that stream would be written into it (a
    // lock or settings file): each closed one gets /dev/null first.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR); // the lowest free number: fd

    // --help, --version and a refused option answer before anything starts
    // or touches the store.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const startup::Arguments arguments = startup::ReadArguments(argc, argv, display);
    if (arguments.action != startup::Action::Run)
        return startup::Answer(arguments, argc, argv);

    // A stderr whose reader has gone (a restarted journal, a closed pipe)
    // would end the program at its next line, with its close and saves
    // undone: that write fails instead. The answers above keep the default,
    // so `tallyvex --help | head -1` ends quietly as every tool does.
    std::signal(SIGPIPE, SIG_IGN);

    // Set before any thread starts: fontconfig reads the environment on its
    // thread with no lock that setenv would respect.
    if (startup::RunOnXWayland(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"),
                               qgetenv("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Declared before the application object, so it outlives it. Nothing
    // starts for options Qt may yet refuse. The store reads the number and
    // the name on its own thread while Qt connects to the display.
    std::shared_future<void> fonts;
    if (arguments.windowCertain) {
        fonts = startup::StartEarly(startup::LoadFontConfiguration);
        settings::BeginStartup();
    }
    g_qtHandler = qInstallMessageHandler(NoWindowSystemIsNoCrash);
    platform::Application app(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    QObject::connect(&app, &platform::Application::EndRequested, &settings::EndPendingWork);
    app.setStyle(startup::CreateStyle(app.style()->name()));
    const startup::Arguments left = startup::ReadArguments(argc, argv, true, true);
    if (left.action != startup::Action::Run)
        return startup::Answer(left, argc, argv);
    startup::Answer(arguments, argc, argv); // notes the ignored options
    app.setLayoutDirection(Qt::LeftToRight); // Qt takes -reverse; the layout is fixed
    if (fonts.valid())
        fonts.wait(); // before the window asks fontconfig for its first font
    // The session manager's request to save is answered from the timer window.
    const session::SessionKeeper keeper([]() -> std::optional<session::TimerState> {
        const auto *timer = qobject_cast<timer::TimerFrm *>(platform::FirstLoadedForm());
        return timer ? std::optional(timer->SessionState()) : std::nullopt;
    });
    platform::ShowModeless(platform::Instance<timer::TimerFrm>());
    // Saves still waiting for the store lock finish before the program ends.
    const int status = settings::FinishBeforeExit(app.exec());
    // Qt 6.4's Wayland teardown can wait for ever for its frame thread, stuck
    // in wl_display_read_events behind a read the main thread prepared. All
    // is saved (no session manager speaks to a Wayland client): end here.
    if (app.platformName().startsWith(QLatin1String("wayland")))
        std::_Exit(status);
    return status;
}
