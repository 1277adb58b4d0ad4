#pragma once

#include <QByteArray>

namespace platform {

// The display platform to run on when the user has not chosen one. On a
// Wayland session that also offers XWayland the program runs on X11, where
// windows may place themselves and a minimized window hears of it. Empty
// when the choice is left to Qt. Unset and empty variables count as absent.
QByteArray PlatformToForce(const QByteArray &waylandDisplay, const QByteArray &display, const QByteArray &qpaPlatform,
                           int argc, const char *const *argv);

// Sets QT_QPA_PLATFORM from the above; call before the application object
// is made.
void ChooseDisplayPlatform(int argc, const char *const *argv);

} // namespace platform
