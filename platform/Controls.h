#pragma once

#include "platform/Twips.h"

#include <QLatin1String>
#include <QRect>
#include <QWidget>

class QColor;
class QFont;
class QLabel;
class QString;

namespace platform {

// A control's rectangle in twips, relative to its container's client area.
struct TwipsBox {
    int left, top, width, height;
};

// Names the control (tests and assistive tools find it by that name) and
// puts it at its rectangle.
template <class W> W *Place(W *control, const char *name, TwipsBox box)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(TwipsRect(box.left, box.top, box.width, box.height));
    return control;
}

// A label, named and placed, with its text aligned within it.
QLabel *MakeLabel(QWidget *container, const char *name, const QString &text, TwipsBox box,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);
QLabel *MakeLabel(QWidget *container, const char *name, const QString &text, const QFont &font, TwipsBox box,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// Fills the widget's background with the colour; other widgets draw over
// it only where they are opaque themselves.
void FillBackground(QWidget *widget, const QColor &colour);

} // namespace platform
