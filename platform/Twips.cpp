#include "platform/Twips.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

// The face a layout's family stands for, picked once per family among those
// installed: the classic Windows faces the layouts name, or free faces that
// share their metrics, so the texts fit their boxes. A QFont that names an
// installed family alone is found at once; a missing one, or substitutes
// for it, would have Qt sort the whole font database on the first text laid
// out. When none is installed the desktop's configuration finds a face.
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
