#pragma once

#include "platform/Twips.h"

#include <QColor>
#include <QFrame>
#include <QLatin1String>
#include <QRect>
#include <QWidget>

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

// Gives the widget a background and a text colour of its own, kept through
// every change of the colour scheme: a fixed background needs a text
// colour chosen with it, or a dark scheme's light text lands on it. Some
// platform themes (qt6ct) set their palette on every widget when the scheme
// changes, so the pair is put back whenever the widget's palette changes.
// Everything else in the palette, and the widget's children where they
// have no pair of their own, follows the scheme.
void FixColours(QWidget *widget, const QColor &background, const QColor &text);
// The same, and the widget fills its background with the colour; other
// widgets draw over it only where they are opaque themselves.
void FillBackground(QWidget *widget, const QColor &background, const QColor &text);

// WCAG's contrast ratio of two colours, from 1 (the same) to 21.
double ContrastRatio(const QColor &a, const QColor &b);

// The two shades a sunken line is drawn in.
struct Shades {
    QColor light, dark;
    bool operator==(const Shades &) const = default;
};
// The palette's own light and dark where either stands out from the
// window colour, as Fusion and Windows draw them on a light scheme; where
// neither does (dark schemes often derive both from the window colour, too
// close to see), a colour halfway to the text colour for both, so the line
// shows.
Shades FrameShades(const QColor &window, const QColor &light, const QColor &dark, const QColor &text);

// A box or a rule that we draw ourselves rather than the style: some styles
// (the Adwaita ones) draw nothing for a plain QFrame's box or line. Plain
// shapes are drawn in the text colour, sunken ones in FrameShades of the
// palette, as Qt's common style draws them.
class DrawnFrame : public QFrame
{
public:
    explicit DrawnFrame(QWidget *parent)
        : QFrame(parent)
    { }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace platform
