#include "platform/Form.h"

#include "platform/FrameExtents.h"
#include "platform/Twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QVBoxLayout>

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

bool Form::Framed() const
{
    return frameGeometry().size() != geometry().size();
}

// Until the window manager has framed the window, Qt knows only the inner
// geometry; the frame it was told to expect stands in.
int Form::LeftTw() const
{
    return PixelsToTwips(Framed() ? frameGeometry().x() : geometry().x() - m_expectedFrame.left());
}

int Form::TopTw() const
{
    return PixelsToTwips(Framed() ? frameGeometry().y() : geometry().y() - m_expectedFrame.top());
}

int Form::WidthTw() const
{
    return PixelsToTwips(Framed() ? frameGeometry().width()
                                  : geometry().width() + m_expectedFrame.left() + m_expectedFrame.right());
}

int Form::HeightTw() const
{
    return PixelsToTwips(Framed() ? frameGeometry().height()
                                  : geometry().height() + m_expectedFrame.top() + m_expectedFrame.bottom());
}

void Form::MoveTw(int leftTw, int topTw)
{
    // Before the frame exists Qt places the inner window at the position.
    const QPoint offset = Framed() ? QPoint() : QPoint(m_expectedFrame.left(), m_expectedFrame.top());
    move(QPoint(TwipsToPixels(leftTw), TwipsToPixels(topTw)) + offset);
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

void Form::PlaceAgainWhenFramed(std::function<void()> place)
{
    m_placeWhenFramed = std::move(place);
}

void Form::CheckFramedPlacement()
{
    if (!m_placeWhenFramed || !Framed())
        return;
    auto place = std::move(m_placeWhenFramed);
    m_placeWhenFramed = nullptr;
    place();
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
        CheckFramedPlacement();
        break;
    case QEvent::WindowActivate: {
        CheckFramedPlacement();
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
        form.m_expectedFrame = RequestFrameExtents(&form);
        form.m_loaded = true;
        LoadedForms().push_back(&form);
        form.LoadHandler();
    }
    form.show();
    form.raise();
    form.activateWindow();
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
