#pragma once

#include <QPoint>
#include <QString>

namespace about {

// Where a window of the given outer size goes to be centred over another
// (all in screen twips). Not clamped to the screen.
QPoint CentredOver(int parentLeft, int parentTop, int parentWidth, int parentHeight, int width, int height);

// Left edge that centres a control of the given width on an axis.
int CentredLeft(int axis, int width);

struct AboutWidths {
    int window; // the About window's outer width
    int panel, title, version, compatibility, description, copyright, warning, ok;
};

struct AboutLefts {
    int panel, title, version, compatibility, description, copyright, warning, ok;
    int lineX1, lineX2;
};

// The load layout: controls on the window centre on half the window's outer
// width, the three inside the panel on half the panel's width.
AboutLefts LayOut(const AboutWidths &widths);

QString TitleText(const QString &title, int major, int minor);
QString RevisionText(int revision);

} // namespace about
