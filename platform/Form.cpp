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

void SettleAll();

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

Form::Form(Qt::WindowFlags flags)
    : QWidget(nullptr, flags)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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

QMargins Form::Frame() const
{
    return m_frame ? m_frame->Estimate().margins : QMargins();
}

// Qt knows the client area; the frame comes from the window manager.
int Form::LeftTw() const
{
    return PixelsToTwips(geometry().x() - Frame().left());
}

int Form::TopTw() const
{
    return PixelsToTwips(geometry().y() - Frame().top());
}

int Form::WidthTw() const
{
    const QMargins frame = Frame();
    return PixelsToTwips(geometry().width() + frame.left() + frame.right());
}

int Form::HeightTw() const
{
    const QMargins frame = Frame();
    return PixelsToTwips(geometry().height() + frame.top() + frame.bottom());
}

void Form::MoveTw(int leftTw, int topTw)
{
    m_target = QPoint(TwipsToPixels(leftTw), TwipsToPixels(topTw));
    if (!m_replacing) {
        m_settling = true;
        m_moves = 0;
    }
    // The client area is placed, with the frame round it. Through the
    // widget, Qt may add the frame it believes in, which is not always the
    // real one; the window itself takes the client position as it is.
    const QPoint client = m_target + QPoint(Frame().left(), Frame().top());
    if (geometry().topLeft() != client) {
        ++m_moves;
        if (QWindow *window = windowHandle())
            window->setPosition(client);
        else
            move(client);
    }
    // Already where the rule puts it, with nothing more to come from the
    // window manager: a later move is the user's, and stays.
    if (!m_replacing && Placed())
        m_settling = false;
}

bool Form::Placed() const
{
    return m_frame && m_frame->Estimate().settled &&
        geometry().topLeft() == m_target + QPoint(Frame().left(), Frame().top());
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

void Form::FrameChanged()
{
    if (m_showPending && !m_frame->AwaitingExtents()) {
        SettleAll();
        FinishShow();
        return;
    }
    SettleAll();
}

void Form::Settle()
{
    if (!m_settling || !m_placement || !m_loaded)
        return;
    // A window manager that keeps the window elsewhere is not fought for
    // long.
    constexpr int MaxMoves = 8;
    m_replacing = true;
    m_placement();
    m_replacing = false;
    if (Placed() || m_moves >= MaxMoves)
        m_settling = false;
}

// A window placed over another follows it while both settle.
void SettleAll()
{
    for (Form *form : LoadedForms())
        form->Settle();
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
        SettleAll();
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
    if (event->type() == QEvent::WindowTitleChange && m_frame) {
        setWindowIconText(windowTitle());
        m_frame->SetIconName(windowTitle());
    }
    if (event->type() == QEvent::WindowStateChange && m_shownOnce && m_loaded)
        ResizeHandler();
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
        form.m_frame = std::make_unique<WindowFrame>(&form, [&form] { form.FrameChanged(); });
        form.m_loaded = true;
        LoadedForms().push_back(&form);
        // Asked before the load handler places the window: where the window
        // manager answers in time, the first map lands where the rule puts
        // the outer frame.
        form.m_showPending = form.m_frame->RequestExtents();
        form.LoadHandler();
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
    // Showing a minimized window brings it back first.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    // Wayland lets only the compositor hand out the focus.
    if (!OnWayland())
        activateWindow();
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
