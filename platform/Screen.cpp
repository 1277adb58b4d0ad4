#include "platform/Screen.h"

#include "platform/Twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

// In Qt's logical pixels, the unit windows are placed in.
static QRect Primary()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 640, 480);
}

int ScreenLeftTw()
{
    return PixelsToTwips(Primary().x());
}

int ScreenTopTw()
{
    return PixelsToTwips(Primary().y());
}

int ScreenWidthTw()
{
    return PixelsToTwips(Primary().width());
}

int ScreenHeightTw()
{
    return PixelsToTwips(Primary().height());
}

} // namespace platform
