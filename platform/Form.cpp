#include "platform/Form.h"

#include "platform/Twips.h"
#include "platform/WindowFrame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// In load order; the first entry is the window loaded earliest.
std::vector<Form *> &LoadedForms()
{
    static std::vector<Form *> forms;
    return forms;
}

void RemoveFromLoaded(Form *form)
{
    auto &forms = LoadedForms();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

// The window of this program that was active last, kept across spells in
// which another program is active: an activation from it is a return to
// this program, not a switch between its windows.
QPointer<Form> &LastActiveForm()
{
    static QPointer<Form> form;
    return form;
}

} // namespace

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

Form::Form(Qt::WindowFlags flags)
    : QWidget(nullptr, flags)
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
    RemoveFromLoaded(this);
}

bool Form::IsMinimized() const
{
    return isMinimized();
}

QMargins Form::QtFrame() const
{
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

void Form::NoteFrame()
{
    // Qt works the frame out in the pixels of the monitor it has the window
    // on, when the window system reports a move or resize: after Qt has
    // taken the window to a monitor of another scale, the frame stays the
    // old monitor's until the next report. It is noted with its scale.
    const QMargins known = QtFrame();
    if (known.isNull())
        return;
    m_frame = known;
    m_frameRatio = devicePixelRatioF();
}

QMargins Form::Frame() const
{
    return FrameAt(m_sizeRatio > 0 ? m_sizeRatio : devicePixelRatioF());
}

// The window manager draws the frame in the X server's pixels, the same on
// every monitor.
QMargins Form::ServerFrame() const
{
    if (m_frameRatio <= 0)
        return m_announced;
    // Qt's figure is rounded to its logical pixels; the window manager's own
    // answer, where it is what Qt rounded, is exact.
    if (!m_announced.isNull() && m_announced / m_frameRatio == m_frame)
        return m_announced;
    return m_frame * m_frameRatio;
}

QMargins Form::FrameAt(qreal ratio) const
{
    if (m_frameRatio > 0 && qFuzzyCompare(ratio, m_frameRatio))
        return m_frame;
    return ServerFrame() / ratio;
}

// Qt's logical pixels throughout; the client area is Qt's, the frame round
// it as known at the moment.
int Form::LeftTw() const
{
    return PixelsToTwips(geometry().x() - Frame().left());
}

int Form::TopTw() const
{
    return PixelsToTwips(geometry().y() - Frame().top());
}

// The size is the fixed one the layout sets: Qt's geometry can be a step
// behind when the window crosses to a monitor of another scale.
int Form::WidthTw() const
{
    const QMargins frame = Frame();
    return PixelsToTwips(minimumWidth() + frame.left() + frame.right());
}

int Form::HeightTw() const
{
    const QMargins frame = Frame();
    return PixelsToTwips(minimumHeight() + frame.top() + frame.bottom());
}

void Form::MoveTw(int leftTw, int topTw)
{
    const QPoint outer(TwipsToPixels(leftTw), TwipsToPixels(topTw));
    m_placedWith = ServerFrame();
    if (!testAttribute(Qt::WA_WState_Created)) {
        // Before the window exists Qt keeps the outer corner and places by
        // it once the window manager has framed the window.
        move(outer);
        return;
    }
    // Qt's move() adds the frame in the pixels of the monitor the window is
    // on now, which are not those of a monitor of another scale it is going
    // to. The client area is placed instead, by the frame in the pixels of
    // the monitor that will hold it; Qt takes the window to that monitor
    // before it converts the position, by the same centre.
    const QSize size = minimumSize() == maximumSize() ? minimumSize() : this->size();
    const QScreen *target = QGuiApplication::screenAt(QRect(outer, size).center());
    const qreal ratio = target ? target->devicePixelRatio() : devicePixelRatioF();
    if (m_sizeRatio <= 0 && !qFuzzyCompare(ratio, devicePixelRatioF()) && m_placement) {
        // The rule reckoned with the outer size on this monitor; it runs
        // again with the frame as it will be on the other.
        m_sizeRatio = ratio;
        m_placement();
        m_sizeRatio = 0;
        return;
    }
    const QMargins frame = FrameAt(ratio);
    const QRect asked(outer + QPoint(frame.left(), frame.top()), size);
    // Qt sends nothing for the geometry it already has.
    if (asked == geometry())
        return;
    setGeometry(asked);
    // Qt tells of no report that leaves the window where it last told.
    m_sentAt = asked.topLeft();
    m_sent = m_sentAt != m_reportedAt;
}

void Form::FrameAnnounced(QMargins frame)
{
    m_announced = frame;
    if (m_placement && m_loaded)
        m_placement();
    if (m_showPending)
        FinishShow();
}

void Form::FollowFrame()
{
    if (!m_following || !m_loaded || m_frameRatio <= 0)
        return;
    // The first frame Qt knows is the window manager's own (before the map
    // where it answered the request, else once it has framed the window):
    // placed by another, the window is placed again, once. Later moves are
    // the user's or the window manager's and stay.
    m_following = false;
    if (m_frame != m_placedWith / m_frameRatio && m_placement)
        m_placement();
}

// Whether the monitor Qt has the window on holds the centre of where the
// window system last reported it. Qt converts a report by the monitor it
// then believes the window on and catches up with the monitor afterwards,
// so for a while it can hold the window at the other monitor's scale.
bool Form::OnItsMonitor() const
{
    QWindow *window = windowHandle();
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

void Form::Reported(QPoint at)
{
    m_reportedAt = at;
    // Until the window manager reports the window where it was sent, what
    // Qt holds may be where it was before, or where the window manager
    // first framed it (openbox: the top left corner, on another monitor).
    // The place is as Qt converted it, perhaps by the monitor it believed
    // the window on then, and only the place sent to converts to itself.
    const QPoint off = at - m_sentAt;
    if (qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1)
        m_sent = false;
}

void Form::CatchUp()
{
    // Qt converts the window's geometry anew at the new monitor's scale, but
    // tells the widget nothing where the result is what was last reported
    // at the old one; the widget is left at the old scale, frame and all.
    // It hears again from the window what the window has.
    QWindow *window = windowHandle();
    if (!window)
        return;
    QMoveEvent moved(window->position(), geometry().topLeft());
    QCoreApplication::sendEvent(window, &moved);
    QResizeEvent resized(window->size(), size());
    QCoreApplication::sendEvent(window, &resized);
    NoteFrame();
    KeepFixedSize();
}

void Form::KeepFixedSize()
{
    // Qt keeps a window's size in the X server's pixels when the window
    // goes to a monitor of another scale, so there it is larger or smaller
    // than its fixed layout. It gets its size back from where the window
    // manager last put it: never while a place it was sent to is still to
    // be reported, nor at a scale Qt is about to leave.
    const auto wrong = [this] {
        return !m_sent && isVisible() && windowState() == Qt::WindowNoState && minimumSize() == maximumSize() &&
            size() != minimumSize() && OnItsMonitor();
    };
    if (wrong())
        QMetaObject::invokeMethod(
            this,
            [this, wrong] {
                if (wrong())
                    resize(minimumSize());
            },
            Qt::QueuedConnection);
}

QMenuBar *Form::CreateMenuBar()
{
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(this);
        // The bar belongs to this window even where a desktop offers a
        // global menu: its commands are part of the fixed layout.
        m_menuBar->setNativeMenuBar(false);
        static_cast<QVBoxLayout *>(layout())->setMenuBar(m_menuBar);
    }
    return m_menuBar;
}

void Form::SetClientSizeTw(int widthTw, int heightTw)
{
    m_client->setFixedSize(TwipsToPixels(widthTw), TwipsToPixels(heightTw));
    layout()->activate();
}

void Form::SetPlacement(std::function<void()> place)
{
    m_placement = std::move(place);
}

void Form::StayOver(Form &parent)
{
    // A window with a parent widget is a transient child of the parent's
    // window. Only under Wayland is this needed, and there it is made a
    // child before it is first shown; under X11 it places itself, and
    // window managers treat transient windows in ways of their own.
    if (OnWayland() && !isVisible() && parentWidget() != &parent)
        setParent(&parent, windowFlags());
}

bool Form::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (!m_shownOnce) {
            m_shownOnce = true;
            ResizeHandler();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (event->spontaneous())
            NoteFrame();
        FollowFrame();
        KeepFixedSize();
        break;
    case QEvent::WindowActivate: {
        Form *previous = LastActiveForm();
        LastActiveForm() = this;
        if (!m_activatedOnce || (previous && previous != this)) {
            m_activatedOnce = true;
            ActivateHandler();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

// The window system's reports of where the window is, as the window has
// them: its widget hears of none that leaves it where it was put.
bool Form::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Move && event->spontaneous()) {
        Reported(static_cast<QMoveEvent *>(event)->pos());
        KeepFixedSize();
    }
    return QWidget::eventFilter(watched, event);
}

void Form::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange) {
        setWindowIconText(windowTitle());
        SetIconName(this, windowTitle());
    }
    if (event->type() == QEvent::WindowStateChange) {
        // Nothing forbids full screen, and some window managers maximize a
        // fixed-size window on request; the layout has one size, so the
        // window goes back to normal at once.
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            QMetaObject::invokeMethod(
                this, [this] { setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)); },
                Qt::QueuedConnection);
        if (m_shownOnce && m_loaded)
            ResizeHandler();
    }
    QWidget::changeEvent(event);
}

void Form::closeEvent(QCloseEvent *event)
{
    if (m_unloading || !m_loaded) {
        event->accept();
        return;
    }
    if (m_closing) {
        // A close request during the close handler: the running one goes on.
        event->ignore();
        return;
    }
    m_closing = true;
    bool cancel = false;
    CloseHandler(cancel);
    m_closing = false;
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_loaded)
        Unload(*this);
}

void ShowModeless(Form &form)
{
    if (!form.m_loaded) {
        form.m_loaded = true;
        LoadedForms().push_back(&form);
        // The load handler places the window before it is created, so that
        // it is created on the monitor it is placed on. Then the window
        // manager is asked for the frame: where it answers in time, the
        // window is placed again and the first map lands where the rule puts
        // the outer frame.
        form.LoadHandler();
        if (OnX11())
            form.m_showPending = RequestFrameExtents(&form, [&form](QMargins frame) { form.FrameAnnounced(frame); });
        if (form.m_showPending) {
            // The answer is a round trip to the window manager away: the
            // window is drawn once meanwhile where nobody sees it, so that
            // its faces and glyphs are ready for the first frame.
            (void)form.grab();
            constexpr int AnswerDeadlineMs = 200;
            QTimer::singleShot(AnswerDeadlineMs, &form, [&form] {
                if (form.m_showPending)
                    form.FinishShow();
            });
            return;
        }
    }
    if (form.m_showPending)
        return;
    form.FinishShow();
}

void Form::FinishShow()
{
    if (!m_loaded)
        return;
    m_showPending = false;
    const bool open = isVisible();
    (void)winId();
    windowHandle()->installEventFilter(this);
    // After Qt has dealt with the change.
    connect(windowHandle(), &QWindow::screenChanged, this, &Form::CatchUp,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Showing a minimized window brings it back first.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    SetIconName(this, windowTitle());
    raise();
    // On Wayland only the compositor hands out the focus: a window that is
    // already open asks for it, and the compositor decides.
    if (!OnWayland())
        activateWindow();
    else if (open && windowHandle())
        windowHandle()->requestActivate();
}

void Unload(Form &form)
{
    if (!form.m_loaded)
        return;
    form.m_loaded = false;
    form.m_unloading = true;
    RemoveFromLoaded(&form);
    // Inside its own close request the window closes when the request
    // returns; anything else is hidden here.
    if (!form.m_closing)
        form.hide();
    form.deleteLater();
    if (LoadedForms().empty())
        QCoreApplication::quit();
}

int LoadedFormCount()
{
    return static_cast<int>(LoadedForms().size());
}

Form *FirstLoadedForm()
{
    return LoadedForms().empty() ? nullptr : LoadedForms().front();
}

} // namespace platform
