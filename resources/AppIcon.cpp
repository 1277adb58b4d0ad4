#include "resources/AppIcon.h"

#include <QIcon>
#include <QPixmap>

namespace resources {

QIcon AppIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/tallyvex-16.xpm"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/tallyvex-32.xpm"), QSize(32, 32));
    return icon;
}

QPixmap AppIconPixmap32()
{
    return QPixmap(QStringLiteral(":/icons/tallyvex-32.xpm"));
}

} // namespace resources
