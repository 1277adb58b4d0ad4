#include "platform/x11/MixedScale.h"

#include <QCoreApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

namespace platform::x11 {

MixedScale::MixedScale(QWidget *widget, std::function<void()> caughtUp)
    : QObject(widget)
    , m_widget(widget)
    , m_caughtUp(std::move(caughtUp))
{
    widget->installEventFilter(this);
}

void MixedScale::Attach()
{
    QWindow *window = m_widget->windowHandle();
    window->installEventFilter(this);
    // After Qt has dealt with the change.
    connect(window, &QWindow::screenChanged, this, &MixedScale::CatchUp,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void MixedScale::Sent(QPoint at)
{
    // Qt tells of no report that leaves the window where it last told.
    m_sentAt = at;
    m_sent = at != m_reportedAt;
}

bool MixedScale::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_widget->windowHandle() && type == QEvent::Move && event->spontaneous()) {
        // Until the window manager reports the window where it was sent,
        // what Qt holds may be where it was before, or where the window
        // manager first framed it (openbox: the top left corner, on another
        // monitor), converted perhaps at the scale of the monitor Qt then
        // believed it on; only the place sent to converts to itself.
        m_reportedAt = static_cast<QMoveEvent *>(event)->pos();
        const QPoint off = m_reportedAt - m_sentAt;
        if (qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1)
            m_sent = false;
        KeepFixedSize();
    } else if (watched == m_widget && (type == QEvent::Move || type == QEvent::Resize)) {
        KeepFixedSize();
    }
    return false;
}

// Whether the monitor Qt has the window on holds the centre of where the
// window system last reported it: Qt converts a report by the monitor it
// then believes the window on and catches up with the monitor afterwards.
bool MixedScale::OnItsMonitor() const
{
    QWindow *window = m_widget->windowHandle();
    QScreen *believed = window ? window->screen() : nullptr;
    if (!believed)
        return false;
    // Logical pixels grow from each monitor's corner, which is the same in
    // the X server's pixels.
    const QRect there = believed->geometry();
    const qreal ratio = believed->devicePixelRatio();
    const QPointF centre = there.topLeft() + (QRectF(window->geometry()).center() - there.topLeft()) * ratio;
    return QRectF(there.topLeft(), QSizeF(there.size()) * ratio).contains(centre);
}

void MixedScale::CatchUp()
{
    // The widget hears again from the window what the window has.
    QWindow *window = m_widget->windowHandle();
    if (!window)
        return;
    QMoveEvent moved(window->position(), m_widget->geometry().topLeft());
    QCoreApplication::sendEvent(window, &moved);
    QResizeEvent resized(window->size(), m_widget->size());
    QCoreApplication::sendEvent(window, &resized);
    m_caughtUp();
    KeepFixedSize();
}

void MixedScale::KeepFixedSize()
{
    // The size back from where the window manager last put it: never while
    // a place it was sent to is still to be reported, nor at a scale Qt is
    // about to leave.
    const auto wrong = [this] {
        const QWidget *w = m_widget;
        return !m_sent && w->isVisible() && w->windowState() == Qt::WindowNoState &&
            w->minimumSize() == w->maximumSize() && w->size() != w->minimumSize() && OnItsMonitor();
    };
    if (wrong())
        QMetaObject::invokeMethod(
            this,
            [this, wrong] {
                if (wrong())
                    m_widget->resize(m_widget->minimumSize());
            },
            Qt::QueuedConnection);
}

} // namespace platform::x11
