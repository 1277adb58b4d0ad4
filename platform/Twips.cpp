#include "platform/Twips.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

// The installed face for a layout's family: the Windows face itself or a
// free one with its metrics, so texts fit their boxes. Naming an installed
// family spares Qt sorting the whole font database on the first text.
QString InstalledFamily(const QString &family)
{
    static QHash<QString, QString> picked;
    if (const auto found = picked.constFind(family); found != picked.constEnd())
        return *found;
    QStringList candidates = {family};
    if (family == QLatin1String("Arial Narrow"))
        candidates << QStringLiteral("Liberation Sans Narrow");
    if (family == QLatin1String("Arial") || family == QLatin1String("MS Sans Serif") || candidates.size() > 1)
        candidates << QStringLiteral("Liberation Sans") << QStringLiteral("Arimo") << QStringLiteral("DejaVu Sans");
    const auto installed = std::find_if(candidates.cbegin(), candidates.cend(), QFontDatabase::hasFamily);
    return *picked.insert(family, installed != candidates.cend() ? *installed : family);
}

} // namespace

QFont LayoutFont(const QString &family, double points, bool bold)
{
    QFont font(InstalledFamily(family));
    font.setPixelSize(PointsToPixels(points));
    font.setBold(bold);
    return font;
}

} // namespace platform
