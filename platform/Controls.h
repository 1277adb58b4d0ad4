#pragma once

#include "platform/Twips.h"

#include <QFrame>

class QLabel;
class QString;

namespace platform {

// Names the control (tests and assistive tools find it by that name) and
// puts it at its rectangle in twips, relative to its container's client area.
template <class W> W *Place(W *control, const char *name, QRect box)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(TwipsRect(box.x(), box.y(), box.width(), box.height()));
    return control;
}

// A label, named and placed, with its text aligned within it.
QLabel *MakeLabel(QWidget *container, const char *name, const QString &text, const QFont &font, QRect box,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// Gives the widget a background and a text colour of its own, kept through
// every change of the colour scheme (a dark scheme's light text must not
// land on a fixed white), also where a platform theme (qt6ct) sets its
// palette on every widget. The rest of the palette follows the scheme.
void FixColours(QWidget *widget, const QColor &background, const QColor &text);
// The same, and the widget fills its background with the colour.
void FillBackground(QWidget *widget, const QColor &background, const QColor &text);

// WCAG's contrast ratio of two colours, from 1 (the same) to 21.
double ContrastRatio(const QColor &a, const QColor &b);

// The two shades a sunken line is drawn in.
struct Shades {
    QColor light, dark;
    bool operator==(const Shades &) const = default;
};
// The palette's own light and dark where either stands out from the
// window colour; where neither does (dark schemes often derive both from
// the window colour), a colour halfway to the text colour for both.
Shades FrameShades(const QColor &window, const QColor &light, const QColor &dark, const QColor &text);

// A box or a rule drawn by us, as Qt's common style draws them (sunken in
// FrameShades): the Adwaita styles draw nothing for a QFrame's box or line,
// and an application style sheet can take every frame's border away.
class DrawnFrame : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace platform
