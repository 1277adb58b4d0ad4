#include "platform/Screen.h"

#include "platform/Twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

static QSize PrimarySize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(640, 480);
}

int ScreenWidthTw()
{
    return PixelsToTwips(PrimarySize().width());
}

int ScreenHeightTw()
{
    return PixelsToTwips(PrimarySize().height());
}

} // namespace platform
