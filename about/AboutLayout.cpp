#include "AboutLayout.h"

namespace about {

QPoint CentredOver(int parentLeft, int parentTop, int parentWidth, int parentHeight, int width, int height)
{
    // Kept in 32 bits: a parent past 32767 twips (about 2184 pixels) is
    // ordinary on today's screens and must not wrap.
    const int cx = parentLeft + parentWidth / 2;
    const int cy = parentTop + parentHeight / 2;
    return QPoint(cx - width / 2, cy - height / 2);
}

int CentredLeft(int axis, int width)
{
    return axis - width / 2;
}

AboutLefts LayOut(const AboutWidths &w)
{
    const int w2 = w.window / 2;
    const int panelAxis = w.panel / 2;
    AboutLefts lefts{};
    lefts.panel = CentredLeft(w2, w.panel);
    lefts.title = CentredLeft(panelAxis, w.title);
    lefts.version = CentredLeft(panelAxis, w.version);
    lefts.compatibility = CentredLeft(panelAxis, w.compatibility);
    lefts.description = CentredLeft(w2, w.description);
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
