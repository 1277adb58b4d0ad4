/*
 * Builds placed labels, holds widgets to fixed colours and draws frames whose lines stay visible
 * in dark schemes. A colour pair sits on its widget as an event filter: it sets the palette once,
 * then again when a palette change has altered its colours. DrawnFrame passes its palette through
 * FrameShades, which judges the shades by ContrastRatio and so by Luminance and Linear. No shade
 * is stored, so a repaint follows the palette of that moment.
 */
#include "platform/Controls.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <qdrawutil.h>

#include <cmath>

namespace platform {

namespace {

// Puts the widget's colour pair back whenever its palette changes. Setting
// the palette sends another PaletteChange; by then nothing differs, so it
// stops there.
class ColourPair : public QObject
{
public:
    ColourPair(QWidget *widget, const QColor &background, const QColor &text)
        : QObject(widget)
        , m_background(background)
        , m_text(text)
    {
        // Before the filter is installed, so this first change does not come back through
        // eventFilter.
        Apply(widget);
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            Apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void Apply(QWidget *widget) const
    {
        QPalette palette = widget->palette();
        // A palette holds its colours per group: with one left out, the scheme's colour would show
        // once the window is inactive or the widget disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Window, m_background);
            palette.setColor(group, QPalette::WindowText, m_text);
        }
        if (palette != widget->palette())
            widget->setPalette(palette);
    }

    QColor m_background, m_text;
};

// Undoes the sRGB gamma curve for a channel from 0 to 1: 0.5 becomes about 0.214.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

} // namespace

QLabel *MakeLabel(QWidget *container, const char *name, const QString &text, const QFont &font, QRect box,
                  Qt::Alignment alignment)
{
    auto *label = Place(new QLabel(text, container), name, box);
    label->setAlignment(alignment);
    label->setFont(font);
    return label;
}

void FixColours(QWidget *widget, const QColor &background, const QColor &text)
{
    // The widget is the pair's parent and deletes it, so no pointer is kept.
    new ColourPair(widget, background, text);
}

void FillBackground(QWidget *widget, const QColor &background, const QColor &text)
{
    FixColours(widget, background, text);
    widget->setAutoFillBackground(true);
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // Larger over smaller, so the order of the arguments does not matter; the 0.05 keeps black
    // from dividing by zero. White and black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Shades FrameShades(const QColor &window, const QColor &light, const QColor &dark, const QColor &text)
{
    // Enough to see a line by, as the sunken lines of a light scheme stand out.
    constexpr double VisibleLine = 1.5;
    if (ContrastRatio(light, window) >= VisibleLine || ContrastRatio(dark, window) >= VisibleLine)
        return {light, dark};
    const QColor a = window.toRgb(), b = text.toRgb();
    // Halved per channel in whole numbers: window 32 and text 224 give 128.
    const QColor line((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    return {line, line};
}

void DrawnFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A copy, as setting the widget's own palette while painting would ask for another paint.
    QPalette colours = palette();
    const Shades shades = FrameShades(colours.color(QPalette::Window), colours.color(QPalette::Light),
                                      colours.color(QPalette::Dark), colours.color(foregroundRole()));
    colours.setColor(QPalette::Light, shades.light);
    colours.setColor(QPalette::Dark, shades.dark);
    const bool sunken = frameShadow() == QFrame::Sunken;
    const QRect r = frameRect();
    // Halfway down the frame: at y 0 and height 5 the rule runs at y 2.
    const QPoint from(r.x(), r.y() + r.height() / 2), to(r.x() + r.width(), from.y());
    // The windows use shaded and plain boxes, and plain or shaded
    // horizontal rules; plain ones in the text colour.
    if (frameShape() == QFrame::Box && frameShadow() == QFrame::Plain) {
        qDrawPlainRect(&painter, r, colours.color(foregroundRole()), lineWidth());
    } else if (frameShape() == QFrame::Box) {
        qDrawShadeRect(&painter, r, colours, sunken, lineWidth(), midLineWidth());
    } else if (frameShadow() == QFrame::Plain) {
        // Shapes other than Box come to this branch or the next, and are drawn as a horizontal
        // rule.
        painter.setPen(QPen(colours.color(foregroundRole()), lineWidth()));
        painter.drawLine(from, to);
    } else {
        qDrawShadeLine(&painter, from, to, colours, sunken, lineWidth(), midLineWidth());
    }
}

} // namespace platform
