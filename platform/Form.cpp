#include "platform/Form.h"

#include "platform/Twips.h"
#include "platform/WindowFrame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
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

QMargins Form::Frame() const
{
    const QMargins known = QtFrame();
    return known.isNull() ? m_announced : known;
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
    m_placedWith = Frame();
    // move() takes the outer corner of a top-level window, by the frame Qt
    // knows; a frame only announced Qt does not know of yet.
    move(QtFrame().isNull() ? outer + QPoint(m_announced.left(), m_announced.top()) : outer);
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
    if (!m_following || !m_loaded)
        return;
    const QMargins known = QtFrame();
    if (known.isNull())
        return;
    // The first frame Qt knows is the window manager's own (before the map
    // where it answered the request, else once it has framed the window):
    // placed by another, the window is placed again, once. Later moves are
    // the user's or the window manager's and stay.
    m_following = false;
    if (known != m_placedWith && m_placement)
        m_placement();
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
        FollowFrame();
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
