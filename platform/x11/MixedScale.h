#pragma once

#include <QWidget>

#include <functional>

namespace platform::x11 {

// Keeps a fixed-size top-level widget right when it crosses between
// monitors of different scales, round two faults of Qt 6.4's xcb support
// (QXcbWindow::handleConfigureNotifyEvent with QWidgetWindow):
// - the window keeps its size in the X server's pixels, so on the new
//   monitor it is larger or smaller than its fixed layout; and until the
//   window manager has put it where it was sent, Qt may convert a report
//   at the old monitor's scale;
// - on the screen change Qt converts the window's geometry anew, but sends
//   the widget no move or resize where the result equals what was last
//   reported at the old scale: the widget keeps the old geometry.
// At the next Qt: build without this class and run the "mixed monitor
// scales" layout of e2e_desktops some twenty times (without the second
// part, About missed the timer window's centre in about one run in ten);
// when the timer keeps its size and About centres over it, it can go.
class MixedScale : public QObject
{
public:
    // caughtUp runs once the widget has been told its window's geometry.
    MixedScale(QWidget *widget, std::function<void()> caughtUp);

    // From the first show: follows the window system's window.
    void Attach();
    // A move the widget asked of the window system, by its client corner.
    void Sent(QPoint at);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Wrong() const;
    void CatchUp();

    QWidget *m_widget;
    std::function<void()> m_caughtUp;
    // Where the last move sent the client corner, whether the window
    // manager is still to report it there, and where it last reported.
    QPoint m_sentAt;
    bool m_sent = false;
    QPoint m_reportedAt = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

} // namespace platform::x11
