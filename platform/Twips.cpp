#include "platform/Twips.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cmath>

namespace platform {

namespace {

// The layouts name the classic Windows faces; these free faces share their
// metrics, so the texts fit their boxes.
QStringList MetricCompatibleFamilies(const QString &family)
{
    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("DejaVu Sans")};
    if (family == QLatin1String("MS Sans Serif") || family == QLatin1String("Arial"))
        return QStringList{family} + sans;
    if (family == QLatin1String("Arial Narrow"))
        return QStringList{family, QStringLiteral("Liberation Sans Narrow")} + sans;
    return {family};
}

// The face a layout's family stands for, picked once per family among those
// installed. A QFont that names an installed family and nothing else is
// found at once, and its fallbacks for other scripts are asked of the
// desktop's font configuration only when a text needs them. A family that
// is missing, or substitutes for it, would have Qt sort the whole font
// database for it on the first text laid out. When none is installed the
// layout's own name stands, and the desktop's configuration finds a face.
QString InstalledFamily(const QString &family)
{
    static QHash<QString, QString> picked;
    auto found = picked.constFind(family);
    if (found != picked.constEnd())
        return *found;
    QString face = family;
    for (const QString &candidate : MetricCompatibleFamilies(family)) {
        if (QFontDatabase::hasFamily(candidate)) {
            face = candidate;
            break;
        }
    }
    picked.insert(family, face);
    return face;
}

} // namespace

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
    QFont font(InstalledFamily(family));
    font.setPixelSize(PointsToPixels(points));
    font.setBold(bold);
    return font;
}

int HalfTwips(int twips)
{
    return twips / 2;
}

} // namespace platform
