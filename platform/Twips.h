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

// While it lives, the application's font is the given one. A QLineEdit lays
// its text out once in the application's font while it is being built,
// before its own font is set; a window built inside this scope in its own
// layout font thus loads no other face before it first shows, and the
// desktop's font serves the rest of the program as before. Qt then counts
// the application's font as the program's choice: a change of the
// desktop's font while the program runs shows at its next start.
class BuildInFont
{
public:
    explicit BuildInFont(const QFont &font);
    ~BuildInFont();
    BuildInFont(const BuildInFont &) = delete;
    BuildInFont &operator=(const BuildInFont &) = delete;

private:
    QFont m_desktopFont;
};

// Integer halving of a length in twips: the fraction is dropped toward zero,
// so 3855 halves to 1927. Kept in 32 bits: screens past 32767 twips
// (2184 pixels) are common, and 16-bit positions would wrap.
int HalfTwips(int twips);

} // namespace platform
