#include "timer/TimerFrm.h"

#include "about/AboutFrm.h"
#include "platform/Controls.h"
#include "platform/LineEdit.h"
#include "platform/Screen.h"
#include "platform/Twips.h"
#include "settings/EventName.h"
#include "settings/InstanceCounter.h"
#include "startup/ParentForm.h"
#include "startup/UnloadAllForms.h"

#include "resources/VersionInfo.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

namespace timer {

using platform::MakeLabel;
using platform::Place;

namespace {

const QString PauseCaption = QStringLiteral("&Pause    ");
const QString ResumeCaption = QStringLiteral("&Resume");

// Title, one blank, instance number: the caption's fixed part. Until the
// number can be known (another copy holding the count is stopped or
// frozen) the title stands alone: no number rather than a guessed one.
QString NumberedTitle(bool known, qint16 number)
{
    return known ? versioninfo::ApplicationTitle() + u' ' + QString::number(number) : versioninfo::ApplicationTitle();
}

QFont BoldSans()
{
    return platform::LayoutFont(QStringLiteral("MS Sans Serif"), 9.75, true);
}

} // namespace

TimerFrm::TimerFrm()
    : Form(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TimerFrm"));
    setWindowTitle(QStringLiteral("Timer"));
    // The window's default font, used where a control names none.
    setFont(platform::LayoutFont(QStringLiteral("MS Sans Serif"), 8.25, false));
    CreateMenu();
    CreateControls();
    ConnectHandlers();
}

void TimerFrm::CreateMenu()
{
    QMenuBar *bar = CreateMenuBar();
    DoTheStart = bar->addAction(QStringLiteral("&Start"));
    DoTheStart->setObjectName(QStringLiteral("DoTheStart"));
    PauseOrResume = bar->addAction(QStringLiteral("&Pause"));
    PauseOrResume->setObjectName(QStringLiteral("PauseOrResume"));
    ShowAboutForm = bar->addAction(QStringLiteral("&About"));
    ShowAboutForm->setObjectName(QStringLiteral("ShowAboutForm"));
}

void TimerFrm::CreateControls()
{
    SetClientSizeTw(3720, 1980);
    QWidget *client = Client();

    // The rule and the box are drawn by us: not every style draws a plain
    // frame's line or box.
    MenuBar = Place(new platform::DrawnFrame(client), "MenuBar", {-360, 0, 4365, 30});
    MenuBar->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    // A box of our own rather than a QLineEdit: it takes a name of any
    // length and lays out only what is near the cursor, so typing stays
    // quick with a megabyte in it.
    Text1 = Place(new platform::LineEdit(QStringLiteral("Type here to name your event"), client), "Text1",
                  {1110, 120, 2415, 285});
    // Screen readers name the box by the label beside it.
    Text1->setAccessibleName(QStringLiteral("Event Name"));

    Command1 = Place(new QPushButton(QStringLiteral("Command1"), client), "Command1", {2370, 1635, 915, 300});
    Command1->setAutoDefault(false);

    Frame1 = Place(new platform::DrawnFrame(client), "Frame1", {645, 525, 2445, 1110});
    Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Frame1->setFont(BoldSans());

    // The label rectangles overlap a little; labels are transparent, so
    // every text stays readable whatever lies on top.
    Label2 = MakeLabel(Frame1, "Label2", QStringLiteral("(HH:MM:SS)"), font(), {750, 480, 1095, 255});
    Label1 = MakeLabel(Frame1, "Label1", QStringLiteral("Elapsed Time"), BoldSans(), {465, 240, 1485, 375});

    CumTimeLbl = MakeLabel(Frame1, "CumTimeLbl", QStringLiteral("CumTimeLbl"), BoldSans(), {705, 720, 975, 300},
                           Qt::AlignCenter);
    CumTimeLbl->setAccessibleDescription(QStringLiteral("Elapsed Time"));
    CumTimeLbl->setFrameStyle(QFrame::Box | QFrame::Plain);
    CumTimeLbl->setLineWidth(1);
    // Black on the display's white whatever the scheme: the scheme's own
    // text colour is light in a dark scheme.
    platform::FillBackground(CumTimeLbl, QColor(255, 255, 255), QColor(0, 0, 0));

    Label3 = MakeLabel(client, "Label3", QStringLiteral("Event Name"), {150, 150, 960, 195});

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.SetInterval(250);
    Timer1.SetEnabled(false);

    // Only the button and the text box take the focus, the button first.
    setTabOrder(Command1, Text1);
}

void TimerFrm::ConnectHandlers()
{
    connect(DoTheStart, &QAction::triggered, this, &TimerFrm::DoTheStart_Click);
    connect(PauseOrResume, &QAction::triggered, this, &TimerFrm::PauseOrResume_Click);
    connect(ShowAboutForm, &QAction::triggered, this, &TimerFrm::ShowAboutForm_Click);
    connect(&Timer1, &platform::Timer::Tick, this, &TimerFrm::Timer1_Timer);
    Text1->installEventFilter(this);
}

void TimerFrm::LoadHandler()
{
    startup::ParentForm = this;
    // Out of sight but enabled and first in the tab order: it holds the
    // focus at start, so the text box shows no caret until clicked.
    Command1->move(platform::TwipsToPixels(-1000), Command1->y());
    Command1->setFocus(Qt::OtherFocusReason);
    CumTimeLbl->setText(QStringLiteral("00:00:00"));
    const std::optional<qint16> number = settings::RegisterInstance();
    m_instanceNumber = number.value_or(0);
    m_numberKnown = number.has_value();
    if (!number)
        settings::WhenInstanceNumberKnown(this, [this](qint16 late) {
            m_instanceNumber = late;
            m_numberKnown = true;
            FixFormCaption();
        });
    setWindowTitle(NumberedTitle(m_numberKnown, m_instanceNumber));
    CentreOnScreen();
    SetPlacement([this] { CentreOnScreen(); });
    PauseOrResume->setText(PauseCaption);
    PauseOrResume->setEnabled(false);
    Text1->setText(settings::RestoreEventName());
    // Read late (a slow disk): shown if nothing has been typed meanwhile.
    settings::WhenEventNameRestored(this, [this](const QString &name) {
        if (Text1->text().isEmpty())
            Text1->setText(name);
    });
}

void TimerFrm::CentreOnScreen()
{
    // On the primary monitor, wherever it sits among the others.
    MoveTw(platform::ScreenLeftTw() + platform::HalfTwips(platform::ScreenWidthTw() - WidthTw()),
           platform::ScreenTopTw() + platform::HalfTwips(platform::ScreenHeightTw() - HeightTw()));
}

void TimerFrm::ResizeHandler()
{
    FixFormCaption();
}

void TimerFrm::FixFormCaption()
{
    // Qt skips the work when the title did not change, so a tick that
    // changes nothing costs nothing here.
    if (IsMinimized())
        setWindowTitle(NumberedTitle(m_numberKnown, m_instanceNumber) + QStringLiteral("   ") + CumTimeLbl->text());
    else
        setWindowTitle(NumberedTitle(m_numberKnown, m_instanceNumber));
}

void TimerFrm::CloseHandler(bool &cancel)
{
    (void)cancel; // every close request closes
    // Both are made on the store's thread; the program finishes them
    // before it ends.
    settings::UnregisterInstance();
    settings::SaveEventName(Text1->text());
    startup::UnloadAllForms();
}

bool TimerFrm::eventFilter(QObject *watched, QEvent *event)
{
    // A context menu takes the focus only for a moment; the box is not left.
    if (watched == Text1 && event->type() == QEvent::FocusOut && IsLoaded() &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        Text1_LostFocus();
    return Form::eventFilter(watched, event);
}

void TimerFrm::Text1_LostFocus()
{
    settings::SaveEventName(Text1->text());
}

void TimerFrm::DoTheStart_Click()
{
    StartTime = m_now();
    Timer1.SetEnabled(true);
    PauseOrResume->setEnabled(true);
    PauseOrResume->setText(PauseCaption);
}

void TimerFrm::PauseOrResume_Click()
{
    if (Timer1.Enabled()) {
        Timer1.SetEnabled(false);
        PauseOrResume->setText(ResumeCaption);
    } else {
        StartTime = m_now() - ElapsedTime;
        Timer1.SetEnabled(true);
        PauseOrResume->setText(PauseCaption);
    }
}

void TimerFrm::Timer1_Timer()
{
    ElapsedTime = m_now() - StartTime;
    CumTimeLbl->setText(FormatElapsed(ElapsedTime));
    FixFormCaption();
}

void TimerFrm::ShowAboutForm_Click()
{
    platform::ShowModeless(platform::Instance<about::AboutFrm>());
}

} // namespace timer
