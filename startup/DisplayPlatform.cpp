/*
 * Makes Qt use X11 when Wayland and X displays are both named and no platform was chosen.
 */
#include "startup/DisplayPlatform.h"

namespace startup {

bool RunOnXWayland(const QByteArray &waylandDisplay, const QByteArray &display, const QByteArray &qpaPlatform,
                   bool platformOnCommandLine)
{
    return !waylandDisplay.isEmpty() && !display.isEmpty() && qpaPlatform.isEmpty() && !platformOnCommandLine;
}

// Must run before the application object is constructed, as Qt reads the variable then.
void ChooseDisplayPlatform(bool platformOnCommandLine)
{
    if (RunOnXWayland(qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"), qgetenv("QT_QPA_PLATFORM"),
                      platformOnCommandLine))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace startup
