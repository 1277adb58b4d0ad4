#include "platform/Placement.h"

#include "platform/Twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

Placed PlaceWindow(const PlacementRule &rule, QSize client, QMargins serverFrame, qreal scaleNow,
                   const QList<Monitor> &monitors)
{
    const auto at = [&](qreal scale) {
        const QMargins frame = serverFrame / scale;
        const QPoint outer = rule(QSize(PixelsToTwips(client.width() + frame.left() + frame.right()),
                                        PixelsToTwips(client.height() + frame.top() + frame.bottom())));
        const QPoint px(TwipsToPixels(outer.x()), TwipsToPixels(outer.y()));
        return Placed{px, px + QPoint(frame.left(), frame.top())};
    };
    const Placed first = at(scaleNow);
    // Qt takes a window to the monitor that holds its centre before it
    // converts the position, so that monitor's scale is the one that counts.
    const QPoint centre = QRect(first.outer, client).center();
    for (const Monitor &monitor : monitors) {
        if (monitor.geometry.contains(centre))
            return qFuzzyCompare(monitor.scale, scaleNow) ? first : at(monitor.scale);
    }
    return first;
}

QRect PrimaryScreenTw()
{
    // In Qt's logical pixels, the unit windows are placed in.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect px = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    return QRect(PixelsToTwips(px.x()), PixelsToTwips(px.y()), PixelsToTwips(px.width()), PixelsToTwips(px.height()));
}

} // namespace platform
