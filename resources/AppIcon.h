#pragma once

#include <QList>

class QIcon;
class QImage;
class QPixmap;

namespace resources {

// Which of the icon's two images to show, and blown up how many times.
struct IconArt {
    int art; // 16 or 32, the image's width in pixels
    int scale; // whole factor, each pixel of the art a scale x scale square
    int Pixels() const { return art * scale; }
    bool operator==(const IconArt &) const = default;
};

// The image for a box of the given size in device pixels: the whole
// multiple of the 16 or the 32 px art that lands closest to it, so every
// pixel of the art stays square (at 1.5x a 32 px box is 48 device pixels,
// the 16 px art three times). Between two equally close sizes the smaller,
// so the picture never spills out of its box for a tie; a size both images
// reach is the 32 px art's, which has the finer drawing.
IconArt PickIconArt(double devicePixels);

// The sizes in device pixels the icon carries for screens of these device
// pixel ratios: the 16 and 32 px boxes at each ratio and at 1, smallest
// first.
QList<int> AppIconSizes(const QList<double> &ratios);
// The stopwatch icon in AppIconSizes of the screens there are, for the
// window manager to choose from.
QIcon AppIcon();
// The image for a box of the given device pixels, as PickIconArt picks
// it, blown up with nearest-neighbour scaling; no application needed.
QImage AppIconImage(double devicePixels);
// The image for a box of logicalSize at the device pixel ratio, drawn with
// nearest-neighbour scaling and carrying the ratio, so it paints 1:1.
QPixmap AppIconPixmap(int logicalSize, double devicePixelRatio);

} // namespace resources
