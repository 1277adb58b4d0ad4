#pragma once

#include <QList>
#include <QRect>

#include <functional>

namespace platform {

// A monitor as Qt has it: its place in logical pixels, and its scale.
struct Monitor {
    QRect geometry;
    qreal scale;
};

// A window's placement rule: the outer corner in screen twips, for an
// outer size (frame and title bar included) in twips.
using PlacementRule = std::function<QPoint(QSize outerTw)>;

struct Placed {
    QPoint outer; // the outer frame's corner, logical pixels
    QPoint client; // the client area's corner, logical pixels
};

// Where the rule puts a window of this fixed client size (logical pixels)
// framed by serverFrame (the X server's pixels, the same on every monitor),
// reckoned at the scale of the monitor that will hold the window's centre.
Placed PlaceWindow(const PlacementRule &rule, QSize client, QMargins serverFrame, qreal scaleNow,
                   const QList<Monitor> &monitors);

// The primary monitor in twips: its place among the monitors, and its size.
QRect PrimaryScreenTw();

} // namespace platform
