#pragma once

#include <QFont>

class QRect;
class QString;

namespace platform {

// Layouts are drawn in twips, 15 to a device-independent pixel; Qt's own
// high-DPI scaling takes it from there.
inline constexpr int TwipsPerPixel = 15;

int TwipsToPixels(int twips);
int PixelsToTwips(int pixels);
QRect TwipsRect(int left, int top, int width, int height);

// Point sizes are taken at 96 dots per inch and turned into pixel sizes, so
// the text keeps its proportion to a layout measured in twips whatever DPI
// the desktop's font settings claim.
int PointsToPixels(double points);
// The face a layout names, or the installed face that stands for it.
QFont LayoutFont(const QString &family, double points, bool bold);

// Integer halving of a length in twips: the fraction is dropped toward zero,
// so 3855 halves to 1927. Kept in 32 bits: screens past 32767 twips
// (2184 pixels) are common, and 16-bit positions would wrap.
int HalfTwips(int twips);

} // namespace platform
