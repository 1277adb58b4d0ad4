#pragma once

#include <QObject>
#include <QPoint>
#include <QWidget>

namespace platform::x11 {

// Gives a fixed-size top-level widget its size back when it crosses
// between monitors of different scales. The fault of Qt 6.4's xcb support
// (QXcbWindow::handleConfigureNotifyEvent with QWidgetWindow): the window
// keeps its size in the X server's pixels, so on the new monitor it is
// larger or smaller than its fixed layout; and until the window manager has
// put it where it was sent, Qt may convert a report at the old monitor's
// scale. At the next Qt: build without this class and run the
// "mixed monitor scales" layout of e2e_desktops; when the timer keeps its
// size on both monitors under every window manager, it can go.
class MixedScale : public QObject
{
public:
    explicit MixedScale(QWidget *widget);

    // From the first show: follows the window system's window.
    void Attach();
    // A move the widget asked of the window system, by its client corner.
    void Sent(QPoint at);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Wrong() const;

    QWidget *m_widget;
    // Where the last move sent the client corner, whether the window
    // manager is still to report it there, and where it last reported.
    QPoint m_sentAt;
    bool m_sent = false;
    QPoint m_reportedAt = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

} // namespace platform::x11
