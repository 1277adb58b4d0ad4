#include "startup/ParentForm.h"
#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// A megabyte of UTF-16 text: mostly Latin, with the characters an INI file
// must escape and a few words of other scripts in every kilobyte. No line
// breaks, which a one-line box drops.
QString LongName()
{
    // This start is 42 UTF-16 units long, and 51 fillers of 19 units bring the piece to 1011. The
    // box limit of 32767 is 32 pieces and 415 units, which lies in the Latin filler, so a cut
    // there splits no character.
    QString piece =
        QStringLiteral("Lap 3 = \"a;b\" \\ #1 %20 \u0645\u0631\u062d\u0628\u0627 \u0928\u092e\u0938\u094d\u0924\u0947 "
                       "\u8a08\u6642 \U0001F3C1 ");
    while (piece.size() < 1000)
        piece += QStringLiteral("the long way round ");
    QString name;
    // Whole pieces are added, 1038 of them, so the name ends a little over 1024 * 1024 units and
    // not in the middle of a surrogate pair.
    while (name.size() < 1024 * 1024)
        name += piece;
    return name;
}

// Latin text of a given length.
QString Latin(qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += QStringLiteral("the long way round ");
    return text.left(size);
}

// The default maximum length of a QLineEdit.
constexpr int BoxLimit = 32767;

// How a row of longName_isKeptUnlessEdited treats the box. LeftAlone and ClosedWhileInTheBox
// change nothing and differ only in how the box is left: by Tab, or by closing the window with the
// focus still in it.
enum Edit {
    LeftAlone,
    ClosedWhileInTheBox,
    SetAgainByAScreenReader,
    TypedOnByAScreenReader,
    FirstLetterDeleted,
    PastedAtTheEnd
};

// Records the keys that reach a widget, and why it lost the focus.
struct EventRecorder : QObject {
    QList<int> keys;
    QList<Qt::FocusReason> focusLost;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        else if (event->type() == QEvent::FocusOut)
            focusLost << static_cast<QFocusEvent *>(event)->reason();
        // The base class returns false, so the recorded events still reach the widget and the
        // recorder does not disturb what it watches.
        return QObject::eventFilter(watched, event);
    }
};

// What a fresh process reads from the file on disk, past any cache of ours.
QString StoredOnDisk()
{
    // Writes may still be pending, and a copy taken before they finish would hold the old name.
    settings::WaitForPendingWork();
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(settings::StoreFilePath(settings::AppName()), copy))
        return QStringLiteral("<no file>");
    // QSettings shares parsed contents within a process by file path. The copy has a path of its
    // own, so it is parsed from disk. A missing entry gives an empty string here, unlike the
    // <absent> of TimerFixture::Stored.
    return QSettings(copy, QSettings::IniFormat).value(QStringLiteral("Event Name/1")).toString();
}

} // namespace

// The timer window as it loads, is laid out, captions itself, keeps the
// event name and closes.
class TestTimerFrm : public QObject
{
    Q_OBJECT
    TimerFixture fixture;

private Q_SLOTS:
    void init() { TimerFixture::ClearStore(); }
    void cleanup() { fixture.Close(); }

    void load_leavesTheIdleState()
    {
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Tallyvex 1"));
        QCOMPARE(fixture.CumTimeLbl()->text(), QStringLiteral("00:00:00"));
        QCOMPARE(fixture.PauseOrResume()->text(), QStringLiteral("&Pause    "));
        QVERIFY(!fixture.PauseOrResume()->isEnabled());
        QCOMPARE(fixture.Text1()->text(), QString());
        QCOMPARE(QApplication::focusWidget(), fixture.Command1());
        QCOMPARE(startup::ParentForm.data(), &form);
        QCOMPARE(platform::LoadedFormCount(), 1);
        QCOMPARE(TimerFixture::Stored(settings::InstancesSection), QStringLiteral("1"));

        // Fixed size: the client area below the menu bar is 3720 x 1980 twips.
        QCOMPARE(form.findChild<QWidget *>(QStringLiteral("client"))->size(), QSize(248, 132));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    }

    void menuBar_holdsThreeCommandsOnTheBar()
    {
        timer::TimerFrm &form = fixture.Open();
        QStringList texts;
        for (QAction *action : form.findChild<QMenuBar *>()->actions()) {
            QVERIFY(!action->menu());
            texts << action->text();
        }
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("&Start"), QStringLiteral("&Pause    "), QStringLiteral("&About")}));
    }

    void controlRectangles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("MenuBar") << "MenuBar" << QRect(-360, 0, 4365, 30);
        QTest::newRow("Text1") << "Text1" << QRect(1110, 120, 2415, 285);
        // Its right edge is at -1000 + 915 = -85 twips, left of the client area, so the button is
        // out of sight and can still hold the focus.
        QTest::newRow("Command1 moved out") << "Command1" << QRect(-1000, 1635, 915, 300);
        QTest::newRow("Frame1") << "Frame1" << QRect(645, 525, 2445, 1110);
        QTest::newRow("Label2") << "Label2" << QRect(750, 480, 1095, 255);
        QTest::newRow("Label1") << "Label1" << QRect(465, 240, 1485, 375);
        QTest::newRow("CumTimeLbl") << "CumTimeLbl" << QRect(705, 720, 975, 300);
        QTest::newRow("Label3") << "Label3" << QRect(150, 150, 960, 195);
    }
    void controlRectangles()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        fixture.Open();
        const QWidget *widget = fixture.Child<QWidget>(name.toLatin1().constData());
        QVERIFY(widget);
        // One pixel is 15 twips; -1000 is the one value that is not a whole pixel.
        const QRect px = widget->geometry();
        // Between multiples of 15 a difference below 15 must be 0, so the looser check on x still
        // pins the other rows exactly. For -1000 it accepts both -66 px (-990) and -67 px (-1005).
        QVERIFY2(
            qAbs(px.x() * 15 - twips.x()) < 15 && px.y() * 15 == twips.y() && px.width() * 15 == twips.width() &&
                px.height() * 15 == twips.height(),
            qPrintable(QStringLiteral("at %1,%2 %3x%4 px").arg(px.x()).arg(px.y()).arg(px.width()).arg(px.height())));
    }

    void fontsAndLook()
    {
        const QFont desktops = QGuiApplication::font();
        const timer::TimerFrm &form = fixture.Open();
        // The box is built in the window's font and takes it; what is
        // outside the window (the box's own context menu, tips) keeps the
        // desktop's.
        QCOMPARE(fixture.Text1()->font(), form.font());
        QCOMPARE(QGuiApplication::font(), desktops);
        QVERIFY(QGuiApplication::font() != form.font());
        for (const char *name : {"Label1", "CumTimeLbl"}) {
            const QFont font = fixture.Child<QLabel>(name)->font();
            QCOMPARE(font.pixelSize(), 13);
            QVERIFY(font.bold());
        }
        QVERIFY(!fixture.Child<QLabel>("Label2")->font().bold());
        // Its white box and black line are looked at as drawn (tst_colours).
        QCOMPARE(fixture.CumTimeLbl()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }

    void tab_movesBetweenButtonAndTextBox()
    {
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), fixture.Command1());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fixture.Text1());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fixture.Command1());
    }

    void restart_restoresTheName()
    {
        QVERIFY(settings::WriteSetting(settings::EventNameSection, settings::EntryKey,
                                       QStringLiteral("  Lap 3  ")));
        fixture.Open();
        QCOMPARE(fixture.Text1()->text(), QStringLiteral("  Lap 3  "));
    }

    void leavingTheTextBox_storesTheName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a name") << "Lap 1"
                                << "Lap 1";
        QTest::newRow("blanks only") << "   "
                                     << "   ";
        QTest::newRow("cleared") << ""
                                 << "<absent>";
    }
    void leavingTheTextBox_storesTheName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QVERIFY(settings::WriteSetting(settings::EventNameSection, settings::EntryKey,
                                       QStringLiteral("old")));
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        fixture.Text1()->setFocus();
        fixture.Text1()->setText(typed);
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection), QStringLiteral("old"));
        QTest::keyClick(fixture.Text1(), Qt::Key_Tab);
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection), stored);
    }

    // The box holds 32,767 characters. A longer stored name is kept whole
    // until the user changes what the box shows; an edited name is saved as
    // shown, never with half a character at a cut.
    void longName_isKeptUnlessEdited_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("saved");
        const QString thumbsUp = QStringLiteral("\U0001F44D");
        const QString long_ = LongName();
        QTest::newRow("a megabyte, left alone") << long_ << int(LeftAlone) << long_.left(BoxLimit) << long_;
        QTest::newRow("a megabyte, closed while in the box")
            << long_ << int(ClosedWhileInTheBox) << long_.left(BoxLimit) << long_;
        QTest::newRow("a megabyte, set again by a screen reader")
            << long_ << int(SetAgainByAScreenReader) << long_.left(BoxLimit) << long_;
        // A screen reader's edit sets the whole text, which Qt cuts at the
        // limit.
        QTest::newRow("a megabyte, typed on by a screen reader")
            << long_ << int(TypedOnByAScreenReader) << long_.left(BoxLimit)
            << QStringLiteral("Run ") + long_.left(BoxLimit - 4);
        QTest::newRow("an emoji across the limit, then the first letter deleted") << Latin(BoxLimit - 1) + thumbsUp +
                Latin(10) << int(FirstLetterDeleted) << Latin(BoxLimit - 1) << Latin(BoxLimit - 1).mid(1);
        QTest::newRow("an accent across the limit, then the first letter deleted")
            << Latin(BoxLimit - 1) + QStringLiteral("e\u0301") + Latin(10) << int(FirstLetterDeleted)
            << Latin(BoxLimit - 1) << Latin(BoxLimit - 1).mid(1);
        QTest::newRow("a skin tone across the limit, then the first letter deleted")
            << Latin(BoxLimit - 2) + thumbsUp + QStringLiteral("\U0001F3FD") + Latin(10) << int(FirstLetterDeleted)
            << Latin(BoxLimit - 2) << Latin(BoxLimit - 2).mid(1);
        // What does not fit is cut as in any QLineEdit, here between the two
        // halves of an emoji.
        QTest::newRow("a paste past the limit")
            << QStringLiteral("Lap 3") << int(PastedAtTheEnd) << QStringLiteral("Lap 3")
            << QStringLiteral("Lap 3") + Latin(BoxLimit - 6);
    }
    void longName_isKeptUnlessEdited()
    {
        QFETCH(QString, stored);
        QFETCH(int, edit);
        QFETCH(QString, shown);
        QFETCH(QString, saved);
        QVERIFY(
            settings::WriteSetting(settings::EventNameSection, settings::EntryKey, stored));
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QLineEdit *text1 = fixture.Text1();
        QCOMPARE(text1->text(), shown);
        text1->setFocus();
        switch (edit) {
        case SetAgainByAScreenReader: {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(text1);
            QVERIFY(face);
            face->setText(QAccessible::Value, face->text(QAccessible::Value));
            QVERIFY(!text1->isModified());
            break;
        }
        case TypedOnByAScreenReader: {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(text1);
            QVERIFY(face && face->editableTextInterface());
            face->editableTextInterface()->insertText(0, QStringLiteral("Run "));
            break;
        }
        case FirstLetterDeleted:
            QTest::keyClick(text1, Qt::Key_Home);
            QTest::keyClick(text1, Qt::Key_Delete);
            break;
        case PastedAtTheEnd:
            QGuiApplication::clipboard()->setText(Latin(BoxLimit - 6) + QStringLiteral("\U0001F44D") + Latin(100));
            text1->end(false);
            QTest::keyClick(text1, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(text1->text().size(), BoxLimit);
            break;
        default:
            break;
        }
        if (edit == ClosedWhileInTheBox)
            QVERIFY(form.close());
        else
            QTest::keyClick(text1, Qt::Key_Tab);
        QCOMPARE(StoredOnDisk(), saved);

        // The next start reads the file afresh.
        fixture.Close();
        fixture.Open();
        QCOMPARE(fixture.Text1()->text(), saved.size() > BoxLimit ? shown : saved);
    }

    // Keys the box has no use for are the window's: the access keys of the
    // menu, and Enter and Escape.
    void windowKeys_passThroughTheTextBox()
    {
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QLineEdit *text1 = fixture.Text1();
        text1->setFocus();
        text1->setText(QStringLiteral("Lap 3"));
        EventRecorder reached;
        // A key event that the box ignores goes on to its parent widgets, so a filter on the
        // window sees the keys that the box did not use.
        form.installEventFilter(&reached);
        QTest::keyClick(text1, Qt::Key_Return);
        QTest::keyClick(text1, Qt::Key_Escape);
        QCOMPARE(reached.keys, (QList<int>{Qt::Key_Return, Qt::Key_Escape}));
        QVERIFY(!fixture.PauseOrResume()->isEnabled());
        QTest::keyClick(text1, Qt::Key_S, Qt::AltModifier);
        QVERIFY(fixture.PauseOrResume()->isEnabled());
        QCOMPARE(text1->text(), QStringLiteral("Lap 3"));
        QCOMPARE(QApplication::focusWidget(), text1);
    }

    // A context menu takes the focus for a moment; the name is stored when
    // the user leaves the box, not then.
    void popupOverTheTextBox_storesNothing()
    {
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QLineEdit *text1 = fixture.Text1();
        text1->setFocus();
        QTest::keyClicks(text1, QStringLiteral("Lap 3"));
        EventRecorder box;
        text1->installEventFilter(&box);
        QMenu menu(text1);
        menu.addAction(QStringLiteral("Copy"));
        menu.popup(text1->mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(box.focusLost, QList<Qt::FocusReason>{Qt::PopupFocusReason});
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection), QStringLiteral("<absent>"));
        menu.close();
        QTest::keyClick(text1, Qt::Key_Tab);
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection), QStringLiteral("Lap 3"));
    }

    // Started with two others running: numbered 3; the close lowers the count
    // exactly once, stores the text still being typed and unloads the window.
    void close_runsTheCloseHandlerOnce()
    {
        const OtherCopies others(2);
        QCOMPARE(others.Count(), 2);
        timer::TimerFrm &form = fixture.Open();
        QCOMPARE(form.windowTitle(), QStringLiteral("Tallyvex 3"));
        QVERIFY(QTest::qWaitForWindowActive(&form));
        fixture.Text1()->setFocus();
        QTest::keyClicks(fixture.Text1(), QStringLiteral("still typing"));

        QVERIFY(form.close());
        QCOMPARE(TimerFixture::Stored(settings::InstancesSection), QStringLiteral("2"));
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection), QStringLiteral("still typing"));
        QCOMPARE(platform::LoadedFormCount(), 0);
        QVERIFY(!form.isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(fixture.form.isNull());
    }

    void closeWhileMinimized_isTheSame()
    {
        timer::TimerFrm &form = fixture.Open();
        form.showMinimized();
        QCOMPARE(form.windowTitle(), QStringLiteral("Tallyvex 1   00:00:00"));
        QVERIFY(form.close());
        QCOMPARE(TimerFixture::Stored(settings::InstancesSection), QStringLiteral("0"));
        QCOMPARE(platform::LoadedFormCount(), 0);
    }

    void reopenedAfterClose_loadsAfresh()
    {
        fixture.Open().close();
        // Lets the closed window really go before the next one opens. The close has taken the
        // count back to 0, so the new window is number 1 again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        timer::TimerFrm &form = fixture.Open();
        QCOMPARE(form.windowTitle(), QStringLiteral("Tallyvex 1"));
        QCOMPARE(platform::LoadedFormCount(), 1);
    }
};

TALLYVEX_TEST_MAIN(TestTimerFrm)
#include "tst_timerfrm.moc"
