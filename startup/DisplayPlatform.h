#pragma once

#include <QByteArray>

namespace startup {

// On a Wayland session that also offers XWayland (DISPLAY beside
// WAYLAND_DISPLAY), the program runs on X11 unless the user chose the
// platform: Wayland lets no window place itself, so the timer could not be
// centred nor About put over it, and never tells a program that its window
// was minimized, so the caption could not carry the running time. Unset
// and empty variables count as absent. A -platform on the command line
// needs no look: Qt takes it over the variable.
inline bool RunOnXWayland(const QByteArray &waylandDisplay, const QByteArray &display, const QByteArray &qpaPlatform)
{
    return !waylandDisplay.isEmpty() && !display.isEmpty() && qpaPlatform.isEmpty();
}

} // namespace startup
