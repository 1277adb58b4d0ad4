#pragma once

#include <QFont>
#include <QRect>

#include <cmath>

class QString;

namespace platform {

// Layouts are drawn in twips, 15 to a device-independent pixel; Qt's own
// high-DPI scaling takes it from there.
inline constexpr int TwipsPerPixel = 15;

inline int TwipsToPixels(int twips)
{
    return static_cast<int>(std::lround(twips / double(TwipsPerPixel)));
}

inline int PixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

inline QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

// Points at 96 dots per inch, so text keeps its proportion to a layout in
// twips whatever DPI the desktop's font settings claim.
inline int PointsToPixels(double points)
{
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

// The face a layout names, or the installed face that stands for it.
QFont LayoutFont(const QString &family, double points, bool bold);

// Halving toward zero (3855 to 1927), in 32 bits: screens past 32767 twips
// are common, and 16-bit positions would wrap.
inline int HalfTwips(int twips)
{
    return twips / 2;
}

} // namespace platform
