#include "platform/Form.h"

#include "platform/x11/FrameExtents.h"
#include "platform/x11/MixedScale.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

// In load order; the first entry is the window loaded earliest.
std::vector<Form *> g_loaded;
// The window of this program that was active last, kept across spells in
// which another program is active: an activation from it is a return to
// this program, not a switch between its windows.
QPointer<Form> g_lastActive;
// Unloaded windows still on a Wayland screen, and what ends them.
std::vector<QPointer<Form>> g_going;

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

Form::Form(Qt::WindowFlags flags)
    : QWidget(nullptr, flags)
    , m_mixedScale(new x11::MixedScale(this, [this] { NoteFrame(); }))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Fixed size: window managers are told the least and the largest size
    // are the same, and offer no resizing or maximize for it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    layout->addWidget(m_client);
}

Form::~Form()
{
    std::erase(g_loaded, this);
}

void Form::NoteFrame()
{
    // Qt works the frame out in the logical pixels of the monitor it has
    // the window on, rounded; the window manager's own figure, where it is
    // what Qt rounded, is exact.
    const QMargins known = windowHandle()->frameMargins();
    if (!known.isNull() && Frame() != known)
        m_serverFrame = known * devicePixelRatioF();
}

void Form::SetPlacement(PlacementRule rule)
{
    m_rule = std::move(rule);
    Reposition();
}

void Form::Reposition()
{
    if (!m_rule)
        return;
    QList<Monitor> monitors;
    for (const QScreen *screen : QGuiApplication::screens())
        monitors.append({screen->geometry(), screen->devicePixelRatio()});
    const Placed placed = PlaceWindow(m_rule, minimumSize(), m_serverFrame, devicePixelRatioF(), monitors);
    m_placedWith = m_serverFrame;
    // Before the window exists Qt keeps the outer corner, creates the window
    // on the monitor there and places by it once the window manager has
    // framed it. After, Qt's move() would add the frame at the scale of the
    // monitor the window is on now: the client area is placed instead.
    if (!testAttribute(Qt::WA_WState_Created))
        move(placed.outer);
    else
        SendTo(placed.client);
}

void Form::SendTo(QPoint clientAt)
{
    // Qt sends nothing for the geometry it has: no report is to be awaited.
    const QRect asked(clientAt, minimumSize());
    if (asked == geometry())
        return;
    setGeometry(asked);
    m_mixedScale->Sent(clientAt);
    m_normalAt = clientAt;
}

QMenuBar *Form::CreateMenuBar()
{
    auto *bar = new QMenuBar(this);
    // The bar belongs to this window even where a desktop offers a global
    // menu: its commands are part of the fixed layout.
    bar->setNativeMenuBar(false);
    layout()->setMenuBar(bar);
    return bar;
}

void Form::SetClientSizeTw(int widthTw, int heightTw)
{
    m_client->setFixedSize(TwipsToPixels(widthTw), TwipsToPixels(heightTw));
    layout()->activate();
}

void Form::StayOver(Form &parent)
{
    // As a transient child of parent's window, made before the first show;
    // under X11 the window places itself, and window managers treat
    // transient windows in ways of their own.
    if (OnWayland() && !isVisible() && parentWidget() != &parent)
        setParent(&parent, windowFlags());
}

bool Form::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (!std::exchange(m_shownOnce, true))
            ResizeHandler();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (!event->spontaneous())
            break;
        NoteFrame();
        // Where a forced maximize or full screen is undone to: a place the
        // window system reported at the fixed size (a window manager that
        // maximizes resizes too), or the placement's.
        if (windowState() == Qt::WindowNoState && size() == minimumSize())
            m_normalAt = geometry().topLeft();
        // The first frame the window system reports is the window
        // manager's own: placed by another, the window is placed again,
        // once. Later moves are the user's or the window manager's and stay.
        if (m_following && m_loaded && frameGeometry() != geometry()) {
            m_following = false;
            if (m_serverFrame != m_placedWith)
                Reposition();
        }
        break;
    case QEvent::WindowActivate:
        // At the first activation, and on coming from another window of
        // this program.
        if (std::exchange(g_lastActive, this) != this)
            ActivateHandler();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Form::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange) {
        setWindowIconText(windowTitle());
        x11::SetIconName(this, windowTitle());
    }
    if (event->type() == QEvent::WindowStateChange) {
        // Some window managers maximize a fixed-size window on request, and
        // nothing forbids full screen; the layout has one size.
        // Back where it was: not every window manager (fluxbox) puts it there.
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
                    if (!m_normalAt.isNull() && windowState() == Qt::WindowNoState)
                        SendTo(m_normalAt);
                },
                Qt::QueuedConnection);
        if (m_shownOnce && m_loaded)
            ResizeHandler();
    }
    QWidget::changeEvent(event);
}

bool Form::eventFilter(QObject *watched, QEvent *event)
{
    // Qt delivers an update to a Wayland window only once the frame it
    // waited for is answered and its callback freed.
    if (watched == windowHandle() && event->type() == QEvent::UpdateRequest && m_unloading)
        Settle();
    return QWidget::eventFilter(watched, event);
}

void Form::closeEvent(QCloseEvent *event)
{
    // A close request during the close handler: the running one goes on.
    bool cancel = m_closing;
    if (m_loaded && !m_closing) {
        m_closing = true;
        CloseHandler(cancel);
        m_closing = false;
    }
    event->setAccepted(!cancel);
    if (!cancel && m_loaded)
        Unload(*this);
    // Goes when its frames are answered, not as the request returns.
    if (std::find(g_going.cbegin(), g_going.cend(), this) != g_going.cend())
        event->ignore();
}

void ShowModeless(Form &form)
{
    if (std::exchange(form.m_showPending, true))
        return;
    if (!form.m_loaded) {
        form.m_loaded = true;
        g_loaded.push_back(&form);
        // The load handler places the window before it is created, so it is
        // created on its monitor; where the window manager answers the frame
        // request in time, the first map lands where the rule puts the
        // outer frame.
        form.LoadHandler();
        const bool asked = x11::RequestFrameExtents(&form, [&form](QMargins frame) {
            form.m_serverFrame = frame;
            form.Reposition();
            form.FinishShow();
        });
        if (asked) {
            constexpr int AnswerDeadlineMs = 200;
            QTimer::singleShot(AnswerDeadlineMs, &form, &Form::FinishShow);
            return;
        }
    }
    form.FinishShow();
}

void Form::FinishShow()
{
    if (!std::exchange(m_showPending, false) || !m_loaded)
        return;
    const bool open = isVisible();
    (void)winId();
    m_mixedScale->Attach();
    // Showing a minimized window brings it back first.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    x11::SetIconName(this, windowTitle());
    raise();
    // On Wayland only the compositor hands out the focus: an open window
    // asks for it.
    if (!OnWayland())
        activateWindow();
    else if (open)
        windowHandle()->requestActivate();
}

void Unload(Form &form)
{
    if (!form.m_loaded)
        return;
    form.m_loaded = false;
    form.m_unloading = true;
    std::erase(g_loaded, &form);
    // Qt 6.4.2 on Wayland frees a frame callback twice when a window is
    // hidden while its frame thread answers one (mended in 6.4.3), and may
    // crash: the window stops drawing and goes with the others once each has
    // had an update. A compositor that answers no frames (frozen, or holding
    // those of a minimized window) is not waited for past a moment.
    if (OnWayland() && form.isVisible() && form.windowHandle()) {
        constexpr int UnansweredFrameMs = 500;
        form.setUpdatesEnabled(false);
        form.windowHandle()->installEventFilter(&form);
        form.windowHandle()->requestUpdate();
        QTimer::singleShot(UnansweredFrameMs, &form, &Form::Settle);
        g_going.emplace_back(&form);
        return;
    }
    const bool wasActive = form.isActiveWindow();
    form.hide();
    form.deleteLater();
    if (g_loaded.empty() && g_going.empty()) {
        QCoreApplication::quit();
    } else if (wasActive && !x11::WindowManagerRuns()) {
        // Where no window manager hands the keyboard on, it would be left
        // on the root window (X11) or nowhere: it goes back to a window of
        // ours. Queued: a window unloaded with the others takes nothing.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                Form *next = FirstLoadedForm();
                if (next && next->isVisible() && !next->isMinimized() && !x11::TakeFocus(next))
                    next->activateWindow();
            },
            Qt::QueuedConnection);
    }
}

void Form::Settle()
{
    if (std::exchange(m_settled, true))
        return;
    std::erase(g_going, nullptr);
    for (const QPointer<Form> &form : g_going)
        if (!form->m_settled)
            return;
    // Together: a parent hidden first would take down a child not settled.
    // The last ones are only hidden: the program ends without destroying
    // them (main's _Exit on Wayland), and one that went by the limit may
    // still have a frame being answered.
    const bool ending = g_loaded.empty();
    for (const QPointer<Form> &form : std::exchange(g_going, {})) {
        // Qt 6.4.2 delivers the update from inside the lock its frame thread
        // holds while answering; asking for one takes that lock, so the
        // thread is out of the window before it is hidden or destroyed.
        form->windowHandle()->requestUpdate();
        form->hide();
        if (!ending)
            form->deleteLater();
    }
    if (ending)
        QCoreApplication::quit();
}

int LoadedFormCount()
{
    return static_cast<int>(g_loaded.size());
}

Form *FirstLoadedForm()
{
    return g_loaded.empty() ? nullptr : g_loaded.front();
}

} // namespace platform
