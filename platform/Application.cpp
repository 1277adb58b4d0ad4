#include "platform/Application.h"

#include "platform/Form.h"
#include "platform/Signals.h"

#include "resources/AppIcon.h"
#include "resources/VersionInfo.h"

namespace platform {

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

    RouteEndSignals(this, [this](int signalNumber) {
        if (Form *form = FirstLoadedForm())
            form->close();
        else
            Q_EMIT EndRequested(signalNumber);
    });
    connect(this, &QCoreApplication::aboutToQuit, this, &Application::CloseRemainingForms);
}

void Application::CloseRemainingForms()
{
    // A quit that did not come through a window (the session manager ending
    // the session): close the windows now, so their close handlers run.
    while (Form *form = FirstLoadedForm()) {
        form->close();
        if (form == FirstLoadedForm())
            Unload(*form);
    }
}

} // namespace platform
