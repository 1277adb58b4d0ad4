#include "platform/Twips.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <cmath>

namespace platform {

int TwipsToPixels(int twips)
{
    return static_cast<int>(std::lround(twips / double(TwipsPerPixel)));
}

int PixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

int PointsToPixels(double points)
{
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QFont LayoutFont(const QString &family, double points, bool bold)
{
    QFont font(family);
    font.setPixelSize(PointsToPixels(points));
    font.setBold(bold);
    return font;
}

int HalfTwips(int twips)
{
    return twips / 2;
}

} // namespace platform
