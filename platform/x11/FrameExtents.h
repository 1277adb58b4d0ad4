#pragma once

#include <QMargins>

#include <functional>

class QString;
class QWidget;

// What this program asks of the X11 window manager on Qt's own connection.
namespace platform::x11 {

// Asks the window manager for the frame it will put round a window not yet
// mapped (_NET_REQUEST_FRAME_EXTENTS): Qt reads the frame only once the
// window is up, and a window placed by its outer frame needs it before.
// answered gets the frame in the X server's pixels, on the GUI thread, at
// most once. False when no answer is to be expected: not on X11, or a
// window manager that does not offer the request.
bool RequestFrameExtents(QWidget *window, std::function<void(QMargins)> answered);

// The name window managers without EWMH put under the window's icon; Qt
// sets only _NET_WM_ICON_NAME.
void SetIconName(QWidget *window, const QString &name);

// Whether a window manager runs (it holds the root window's substructure
// redirect), and so hands out the focus. False off X11.
bool WindowManagerRuns();

// Gives the window the X input focus itself, where no window manager is
// there to ask (one that died leaves its EWMH properties behind, and Qt
// would ask it). False off X11.
bool TakeFocus(QWidget *window);

} // namespace platform::x11
