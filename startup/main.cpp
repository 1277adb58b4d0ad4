#include "startup/Main.h"
#include "platform/Application.h"
#include "platform/Form.h"
#include "session/SessionKeeper.h"
#include "settings/Store.h"
#include "startup/CommandLine.h"
#include "startup/DisplayPlatform.h"
#include "startup/StartSpeed.h"
#include "timer/TimerFrm.h"

#include <QStyle>

int main(int argc, char **argv)
{
    // --help, --version and a refused option answer before anything starts
    // or touches the store.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const startup::Arguments arguments = startup::ReadArguments(argc, argv, display); // takes the title out
    if (arguments.action != startup::Action::Run)
        return startup::Answer(arguments, argc, argv);

    // Placement and the minimized caption need X11: on a Wayland session
    // with XWayland the program runs there, unless the user chose. Settled
    // before any thread starts: it sets a variable, and fontconfig reads the
    // environment on its thread with no lock that setenv would respect.
    startup::ChooseDisplayPlatform(arguments.platformChosen);

    // Declared before the application object, so it outlives it. Options
    // for Qt may yet be refused once Qt has taken its own: nothing starts
    // for them. The store's start-up work (the number, the name) runs on
    // the store's own thread while Qt connects to the display; the load
    // handler joins it.
    startup::EarlyWork early;
    std::shared_future<void> fonts;
    if (arguments.WindowIsCertain()) {
        fonts = early.Start(startup::LoadFontConfiguration);
        settings::BeginStartup();
    }
    platform::Application app(argc, argv);
    QObject::connect(&app, &platform::Application::EndRequested, &settings::EndPendingWork);
    if (QStyle *style = startup::CreateStyle(app.style()->name()))
        app.setStyle(style);
    const startup::Arguments left = startup::ReadArguments(argc, argv, true, true); // what Qt left
    if (left.action != startup::Action::Run)
        return startup::Answer(left, argc, argv);
    startup::Answer(arguments, argc, argv); // notes the ignored options
    app.setLayoutDirection(Qt::LeftToRight); // Qt takes -reverse; the layout is fixed
    // Qt's constructor leaves fontconfig alone; its first call comes while
    // the window is built (and fontconfig is thread-safe, should a theme
    // plugin ask sooner).
    if (fonts.valid())
        fonts.wait();
    // The session manager's request to save is answered from the timer
    // window; a write still running ends before the program does.
    const session::SessionKeeper keeper([]() -> std::optional<session::TimerState> {
        const auto *timer = qobject_cast<timer::TimerFrm *>(platform::FirstLoadedForm());
        return timer ? std::optional(timer->SessionState()) : std::nullopt;
    });
    startup::Main();
    // The window is gone by now; saves still waiting for the store lock
    // are finished before the program ends.
    return settings::FinishBeforeExit(app.exec());
}
