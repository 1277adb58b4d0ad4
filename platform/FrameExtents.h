#pragma once

#include <QMargins>

class QWidget;

namespace platform {

// The frame the window manager is going to put around a window that is not
// mapped yet (_NET_REQUEST_FRAME_EXTENTS), so a window can be placed by its
// outer frame before it is first shown. Empty when not under X11, when the
// window manager does not answer within the deadline, or has no frames.
QMargins RequestFrameExtents(QWidget *window, int deadlineMs = 250);

} // namespace platform
