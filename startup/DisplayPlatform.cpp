/*
 * Keeps the decision apart from the environment: one function judges the values it is given, the
 * other feeds it the real variables and stores its answer.
 */
#include "startup/DisplayPlatform.h"

namespace startup {

QByteArray PlatformToForce(const QByteArray &waylandDisplay, const QByteArray &display, const QByteArray &qpaPlatform,
                           bool platformOnCommandLine)
{
    if (!qpaPlatform.isEmpty() || platformOnCommandLine)
        return {};
    if (waylandDisplay.isEmpty() || display.isEmpty())
        return {};
    // Qt's X11 plugin goes by this name.
    return QByteArrayLiteral("xcb");
}

void ChooseDisplayPlatform(bool platformOnCommandLine)
{
    const QByteArray platform = PlatformToForce(qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"),
                                                qgetenv("QT_QPA_PLATFORM"), platformOnCommandLine);
    // An empty answer leaves the variable untouched.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace startup
