#pragma once

#include <QByteArray>

namespace startup {

// On a Wayland session that also offers XWayland (DISPLAY beside
// WAYLAND_DISPLAY), the program runs on X11 unless the user chose the
// platform: Wayland lets no window place itself, so the timer could not be
// centred nor About put over it, and never tells a program that its window
// was minimized, so the caption could not carry the running time. Unset
// and empty variables count as absent. XDG_SESSION_TYPE=wayland is such a
// session too: without WAYLAND_DISPLAY (lost on the way, as in a terminal
// multiplexer), Qt takes it to mean Wayland on the socket "wayland-0". A
// -platform on the command line needs no look: Qt takes it over the variable.
inline bool RunOnXWayland(const QByteArray &waylandDisplay, const QByteArray &sessionType, const QByteArray &display,
                          const QByteArray &qpaPlatform)
{
    return (!waylandDisplay.isEmpty() || sessionType == "wayland") && !display.isEmpty() && qpaPlatform.isEmpty();
}

} // namespace startup
