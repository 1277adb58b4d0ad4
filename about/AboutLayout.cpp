/*
 * Works out the window's and controls' positions in twips from sizes alone, touching no widget,
 * and formats the title and revision texts.
 */
#include "about/AboutLayout.h"

#include "platform/Twips.h"

namespace about {

using platform::HalfTwips;

QPoint CentredOver(int parentLeft, int parentTop, int parentWidth, int parentHeight, int width, int height)
{
    const int cx = parentLeft + HalfTwips(parentWidth);
    const int cy = parentTop + HalfTwips(parentHeight);
    // A window wider than its parent starts left of it: parent left 1000, width 4000, window width
    // 5000 gives 500.
    return QPoint(cx - HalfTwips(width), cy - HalfTwips(height));
}

int CentredLeft(int axis, int width)
{
    return axis - HalfTwips(width);
}

AboutLefts LayOut(const AboutWidths &w)
{
    const int w2 = HalfTwips(w.window);
    // Lefts inside the panel count from the panel's own edge: a 4020 panel has its axis at 2010,
    // so a 3690 label starts at 165.
    const int panelAxis = HalfTwips(w.panel);
    AboutLefts lefts{};
    lefts.panel = CentredLeft(w2, w.panel);
    lefts.title = CentredLeft(panelAxis, w.title);
    lefts.version = CentredLeft(panelAxis, w.version);
    lefts.compatibility = CentredLeft(panelAxis, w.compatibility);
    lefts.description = CentredLeft(w2, w.description);
    // The line stretches with the window, 300 in from each side.
    lefts.lineX1 = 300;
    lefts.lineX2 = w.window - 300;
    lefts.copyright = CentredLeft(w2, w.copyright);
    lefts.warning = CentredLeft(w2, w.warning);
    lefts.ok = CentredLeft(w2, w.ok);
    return lefts;
}

QString TitleText(const QString &title, int major, int minor)
{
    return title + QStringLiteral("   ") + QString::number(major) + u'.' + QString::number(minor);
}

QString RevisionText(int revision)
{
    return QStringLiteral("( Revision ") + QString::number(revision) + QStringLiteral(" )");
}

} // namespace about
