#include "timer/TimerFrm.h"

#include "about/AboutFrm.h"
#include "platform/Controls.h"
#include "platform/Placement.h"
#include "platform/Twips.h"
#include "session/SessionKeeper.h"
#include "settings/Store.h"
#include "startup/ParentForm.h"
#include "startup/UnloadAllForms.h"
#include "timer/NameBox.h"

#include "resources/VersionInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <cmath>
#include <utility>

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

// An application style sheet (qt6ct's "fusion-fixes", -stylesheet) takes
// every frame's border away, and with it a label's fill; a widget's own
// sheet comes before it. Given only once there is one (qt6ct sets its own
// after the window is made): a sheet costs every copy some 450 KiB.
class DisplayUnderSheets : public QObject
{
public:
    explicit DisplayUnderSheets(QLabel *display)
        : QObject(display)
    {
        display->installEventFilter(this);
        Apply(display);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            Apply(static_cast<QLabel *>(watched));
        return false;
    }

private:
    static void Apply(QLabel *display)
    {
        if (!qApp->styleSheet().isEmpty() && display->styleSheet().isEmpty())
            display->setStyleSheet(
                QStringLiteral("QLabel { background-color: white; color: black; border: 1px solid black; }"));
    }
};

QFont BoldSans()
{
    return platform::LayoutFont(QStringLiteral("MS Sans Serif"), 9.75, true);
}

// The longest start of the name that fits the box and ends between two
// characters as the user sees them. QLineEdit would cut with
// QString::left(), which can keep half an emoji or drop an accent from
// its letter.
QString FittingStart(const QString &name, qsizetype limit)
{
    if (name.size() <= limit)
        return name;
    // Whether a cluster ends at the limit depends on what comes before it
    // and on the one character after it (two UTF-16 units at most), so a
    // megabyte is not scanned.
    const QString head = name.left(limit + 2);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, head);
    clusters.setPosition(limit);
    if (!clusters.isAtBoundary())
        clusters.toPreviousBoundary();
    return name.left(clusters.position());
}

// QLineEdit cuts what is typed, pasted or set past its limit in UTF-16
// units, which can leave half of a surrogate pair; half a character is not
// a name anyone typed, and the store would keep it as a replacement sign.
QString WithoutHalfCharacters(QString text)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            text[kept++] = c;
            text[kept++] = text.at(++i);
        } else if (!c.isSurrogate()) {
            text[kept++] = c;
        }
    }
    text.truncate(kept);
    return text;
}

// The outer frame's corner that centres it on the primary monitor, wherever
// that sits among the others.
QPoint CentredOnScreen(QSize outerTw)
{
    const QRect screen = platform::PrimaryScreenTw();
    return QPoint(screen.left() + platform::HalfTwips(screen.width() - outerTw.width()),
                  screen.top() + platform::HalfTwips(screen.height() - outerTw.height()));
}

// Where the window stood when the session was saved, when that monitor is
// still there and the frame still fits on it; else where a new copy goes.
QPoint AsSavedOrCentred(const QString &monitor, int leftTw, int topTw, QSize outerTw)
{
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() != monitor)
            continue;
        const QRect g = screen->geometry();
        const QRect there(platform::PixelsToTwips(g.x()), platform::PixelsToTwips(g.y()),
                          platform::PixelsToTwips(g.width()), platform::PixelsToTwips(g.height()));
        const QRect frame(QPoint(there.x() + leftTw, there.y() + topTw), outerTw);
        if (there.contains(frame))
            return frame.topLeft();
    }
    return CentredOnScreen(outerTw);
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

    // Qt's own box, with its default limit of 32,767 characters: typing
    // stays within a frame up to there, and a longer stored name is kept
    // whole until the user edits it (NameToSave).
    auto *nameBox =
        Place(new NameBox(QStringLiteral("Type here to name your event"), client), "Text1", {1110, 120, 2415, 285});
    Text1 = nameBox;
    // Screen readers name the box by the label beside it.
    Text1->setAccessibleName(QStringLiteral("Event Name"));

    Command1 = Place(new QPushButton(QStringLiteral("Command1"), client), "Command1", {2370, 1635, 915, 300});
    Command1->setAutoDefault(false);

    Frame1 = Place(new platform::DrawnFrame(client), "Frame1", {645, 525, 2445, 1110});
    Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Frame1->setFont(BoldSans());

    // The label rectangles overlap a little, each reaching into the top of
    // the one below. The lower ones are made later and lie over the empty
    // foot of the one above, not over its text: a style sheet can give
    // labels a background.
    Label1 = MakeLabel(Frame1, "Label1", QStringLiteral("Elapsed Time"), BoldSans(), {465, 240, 1485, 375});
    Label2 = MakeLabel(Frame1, "Label2", QStringLiteral("(HH:MM:SS)"), font(), {750, 480, 1095, 255});

    CumTimeLbl = MakeLabel(Frame1, "CumTimeLbl", QStringLiteral("CumTimeLbl"), BoldSans(), {705, 720, 975, 300},
                           Qt::AlignCenter);
    CumTimeLbl->setAccessibleDescription(QStringLiteral("Elapsed Time"));
    // Black on white in a black line whatever the scheme: a dark one has
    // light text.
    CumTimeLbl->setFrameStyle(QFrame::Box | QFrame::Plain);
    CumTimeLbl->setLineWidth(1);
    platform::FillBackground(CumTimeLbl, QColor(255, 255, 255), QColor(0, 0, 0));
    new DisplayUnderSheets(CumTimeLbl);

    Label3 = MakeLabel(client, "Label3", QStringLiteral("Event Name"), font(), {150, 150, 960, 195});
    nameBox->StandOnBaselineOf(Label3);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(250);
    Timer1.SetEnabled(false);

    // Only the button and the text box take the focus, the button first.
    setTabOrder(Command1, Text1);
}

void TimerFrm::ConnectHandlers()
{
    connect(DoTheStart, &QAction::triggered, this, &TimerFrm::DoTheStart_Click);
    connect(PauseOrResume, &QAction::triggered, this, &TimerFrm::PauseOrResume_Click);
    connect(ShowAboutForm, &QAction::triggered, this, &TimerFrm::ShowAboutForm_Click);
    connect(&Timer1, &QTimer::timeout, this, &TimerFrm::Timer1_Timer);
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
    SetPlacement(CentredOnScreen);
    PauseOrResume->setText(PauseCaption);
    PauseOrResume->setEnabled(false);
    ShowStoredName(settings::RestoreEventName());
    // Read late (a slow disk): shown if nothing has been typed meanwhile.
    settings::WhenEventNameRestored(this, [this](const QString &name) {
        if (Text1->text().isEmpty() && !m_ownName)
            ShowStoredName(name);
    });
    if (const std::optional<session::TimerState> state = session::RestoredState())
        RestoreSessionState(*state);
}

void TimerFrm::ShowStoredName(const QString &name)
{
    m_storedName = name;
    Text1->setText(FittingStart(name, Text1->maxLength()));
    m_givenName = Text1->text();
}

session::TimerState TimerFrm::SessionState() const
{
    using Run = session::TimerState::Run;
    session::TimerState state;
    state.name = NameToSave();
    state.run = Timer1.Enabled() ? Run::Counting : PauseOrResume->isEnabled() ? Run::Paused : Run::Idle;
    if (state.run != Run::Idle) {
        const DateTime elapsed = state.run == Run::Counting ? m_now() - StartTime : ElapsedTime;
        state.elapsedMs = qBound<qint64>(0, std::llround(elapsed * SecondsPerDay * 1000), session::MaxElapsedMs);
    }
    state.takenAtMs = QDateTime::currentMSecsSinceEpoch();
    const QRect frame = platform::TwipsRect(LeftTw(), TopTw(), WidthTw(), HeightTw());
    const QScreen *monitor = QGuiApplication::screenAt(frame.center());
    if (!monitor)
        monitor = screen();
    state.monitor = monitor->name();
    state.leftTw = LeftTw() - platform::PixelsToTwips(monitor->geometry().x());
    state.topTw = TopTw() - platform::PixelsToTwips(monitor->geometry().y());
    state.minimized = isMinimized();
    return state;
}

void TimerFrm::RestoreSessionState(const session::TimerState &state)
{
    using Run = session::TimerState::Run;
    m_ownName = true;
    ShowStoredName(state.name);
    if (state.run != Run::Idle) {
        const qint64 ms = session::ElapsedAt(state, QDateTime::currentMSecsSinceEpoch());
        ElapsedTime = double(ms) / (SecondsPerDay * 1000);
        CumTimeLbl->setText(FormatElapsed(ElapsedTime));
        PauseOrResume->setEnabled(true);
        if (state.run == Run::Counting) {
            StartTime = m_now() - ElapsedTime;
            Timer1.SetEnabled(true);
        } else {
            PauseOrResume->setText(ResumeCaption);
        }
    }
    SetPlacement([monitor = state.monitor, left = state.leftTw, top = state.topTw](QSize outerTw) {
        return AsSavedOrCentred(monitor, left, top, outerTw);
    });
    m_minimizeWhenActive = state.minimized;
}

void TimerFrm::ActivateHandler()
{
    // Qt maps a window minimized before its first show as a normal one, and
    // window managers ignore a request to minimize a window not yet mapped:
    // a window that was minimized goes back once it is up.
    if (std::exchange(m_minimizeWhenActive, false))
        setWindowState(windowState() | Qt::WindowMinimized);
}

void TimerFrm::ResizeHandler()
{
    FixFormCaption();
}

void TimerFrm::FixFormCaption()
{
    // Qt skips the work when the title did not change, so a tick that
    // changes nothing costs nothing here.
    if (isMinimized())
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
    settings::SaveEventName(NameToSave());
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
    settings::SaveEventName(NameToSave());
}

QString TimerFrm::NameToSave() const
{
    // Edited means the box shows other than what it was given: a
    // screen reader sets the whole text even for one letter, and that
    // clears isModified().
    const QString shown = Text1->text();
    if (shown == m_givenName)
        return m_storedName;
    return WithoutHalfCharacters(shown);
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
