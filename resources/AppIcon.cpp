/*
 * Blows the 16 or 32 px art up by a whole factor to suit a box in device pixels. PickIconArt makes
 * the choice, and the image, pixmap and icon functions all go through it, so they agree on size
 * and drawing.
 */
#include "resources/AppIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace resources {

namespace {

constexpr int Small = 16;
constexpr int Large = 32;

// Named, the format needs none of Qt's image format plugins; guessed, it
// has Qt load every one of them first.
QImage ReadXpm(const QString &path)
{
    QImageReader reader(path, "xpm");
    reader.setAutoDetectImageFormat(false);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

const QImage &Art(int size)
{
    // Both images are read on the first call and kept for later ones.
    static const QImage small = ReadXpm(QStringLiteral(":/icons/tallyvex-16.xpm"));
    static const QImage large = ReadXpm(QStringLiteral(":/icons/tallyvex-32.xpm"));
    return size == Small ? small : large;
}

QImage Blown(IconArt pick)
{
    const QImage &art = Art(pick.art);
    return art.scaled(pick.Pixels(), pick.Pixels(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

IconArt PickIconArt(double devicePixels)
{
    // Every multiple of the 32 px art is one of the 16 px art too, so the
    // candidates are the multiples of 16.
    int pixels = Small;
    // NaN, infinity and boxes up to 16 keep the 16 px size.
    if (std::isfinite(devicePixels) && devicePixels > Small) {
        // The cap keeps the cast to int in range. A box of 40 lies 8 from both 32 and 48 and gets
        // 32; 41 gets 48.
        const double below = std::floor(std::min(devicePixels, 1.0e6) / Small) * Small;
        pixels = static_cast<int>(devicePixels - below <= below + Small - devicePixels ? below : below + Small);
    }
    // 64 is the 32 px art twice, 80 the 16 px art five times.
    return pixels % Large == 0 ? IconArt{Large, pixels / Large} : IconArt{Small, pixels / Small};
}

QList<int> AppIconSizes(const QList<double> &ratios)
{
    QList<int> sizes;
    // A ratio of 1.5 has boxes of 24 and 48, which pick 16 and 48; with 1.0 the list is 16, 32,
    // 48.
    for (double ratio : QList<double>{1.0} + ratios)
        for (int logical : {Small, Large})
            if (const int pixels = PickIconArt(logical * ratio).Pixels(); !sizes.contains(pixels))
                sizes.append(pixels);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

QIcon AppIcon()
{
    QList<double> ratios;
    for (const QScreen *screen : QGuiApplication::screens())
        ratios.append(screen->devicePixelRatio());
    QIcon icon;
    for (int pixels : AppIconSizes(ratios))
        icon.addPixmap(QPixmap::fromImage(AppIconImage(pixels)));
    return icon;
}

QImage AppIconImage(double devicePixels)
{
    return Blown(PickIconArt(devicePixels));
}

QPixmap AppIconPixmap(int logicalSize, double devicePixelRatio)
{
    QPixmap pixmap = QPixmap::fromImage(AppIconImage(logicalSize * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace resources
