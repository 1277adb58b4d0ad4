#include "platform/Controls.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace platform {

QLabel *MakeLabel(QWidget *container, const char *name, const QString &text, TwipsBox box, Qt::Alignment alignment)
{
    auto *label = Place(new QLabel(text, container), name, box);
    label->setAlignment(alignment);
    return label;
}

QLabel *MakeLabel(QWidget *container, const char *name, const QString &text, const QFont &font, TwipsBox box,
                  Qt::Alignment alignment)
{
    QLabel *label = MakeLabel(container, name, text, box, alignment);
    label->setFont(font);
    return label;
}

void FillBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace platform
