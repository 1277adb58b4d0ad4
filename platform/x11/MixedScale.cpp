#include "platform/x11/MixedScale.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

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

void MixedScale::CatchUp()
{
    // The widget hears again from the window what the window has.
    QWindow *window = m_widget->windowHandle();
    QMoveEvent moved(window->position(), m_widget->geometry().topLeft());
    QCoreApplication::sendEvent(window, &moved);
    QResizeEvent resized(window->size(), m_widget->size());
    QCoreApplication::sendEvent(window, &resized);
    m_caughtUp();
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
        // monitor); only the place sent to converts to itself.
        m_reportedAt = static_cast<QMoveEvent *>(event)->pos();
        const QPoint off = m_reportedAt - m_sentAt;
        m_sent = m_sent && (qAbs(off.x()) > 1 || qAbs(off.y()) > 1);
    } else if (watched != m_widget || (type != QEvent::Move && type != QEvent::Resize)) {
        return false;
    }
    // Never while a place sent to is still to be reported: until then Qt
    // may hold a size converted at the scale of the monitor it left.
    if (Wrong())
        QMetaObject::invokeMethod(
            this, [this] { Wrong() ? m_widget->resize(m_widget->minimumSize()) : void(); }, Qt::QueuedConnection);
    return false;
}

bool MixedScale::Wrong() const
{
    // With one scale on every monitor any other size is the window
    // manager's doing (a maximize under way), not Qt's.
    const QList<QScreen *> screens = QGuiApplication::screens();
    const bool mixed = std::any_of(screens.cbegin(), screens.cend(), [&](const QScreen *s) {
        return !qFuzzyCompare(s->devicePixelRatio(), screens.first()->devicePixelRatio());
    });
    const QWidget *w = m_widget;
    return mixed && !m_sent && w->isVisible() && w->windowState() == Qt::WindowNoState && w->size() != w->minimumSize();
}

} // namespace platform::x11
