#pragma once

#include <QObject>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace platform::x11 {

// Keeps a fixed-size top-level widget right when it crosses between
// monitors of different scales, working round two faults of Qt 6.4's
// xcb support (QXcbWindow with QWidgetWindow):
// - on a screen change Qt converts the window's geometry anew at the new
//   monitor's scale, but where the result equals what the window system
//   last reported at the old scale it sends the widget no move or resize:
//   the widget keeps the old monitor's geometry and frame margins;
// - the window keeps its size in the X server's pixels, so on the new
//   monitor it is larger or smaller than its fixed layout.
// At the next Qt: build without this class and run the "mixed monitor
// scales" layout of e2e_desktops under openbox and kwin; when the timer
// keeps its fixed size there and About centres over it, it can go.
class MixedScale : public QObject
{
public:
    // caughtUp runs whenever the widget has been told its real geometry,
    // so its owner can note the frame again.
    MixedScale(QWidget *widget, std::function<void()> caughtUp);

    // From the first show: follows the window system's window.
    void Attach();
    // A move the widget asked of the window system, by its client corner.
    void Sent(QPoint at);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool OnItsMonitor() const;
    void CatchUp();
    void KeepFixedSize();

    QWidget *m_widget;
    std::function<void()> m_caughtUp;
    // Where the last move sent the client corner, whether the window
    // manager is still to report it there, and where it last reported.
    QPoint m_sentAt;
    bool m_sent = false;
    QPoint m_reportedAt = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

} // namespace platform::x11
