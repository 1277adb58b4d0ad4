#include "startup/ParentForm.h"
#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"

#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// A megabyte of UTF-16 text: mostly Latin, with the characters an INI file
// must escape and a few words of other scripts in every kilobyte. No line
// breaks, which a one-line box drops.
QString LongName()
{
    QString piece =
        QStringLiteral("Lap 3 = \"a;b\" \\ #1 %20 \u0645\u0631\u062d\u0628\u0627 \u0928\u092e\u0938\u094d\u0924\u0947 "
                       "\u8a08\u6642 \U0001F3C1 ");
    while (piece.size() < 1000)
        piece += QStringLiteral("the long way round ");
    QString name;
    while (name.size() < 1024 * 1024)
        name += piece;
    return name;
}

// What a fresh process reads from the file on disk, past any cache of ours.
QString StoredOnDisk()
{
    settings::WaitForPendingWork();
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(settings::StoreFilePath(settings::AppName()), copy))
        return QStringLiteral("<no file>");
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
        QCOMPARE(TimerFixture::Stored(settings::InstancesSection()), QStringLiteral("1"));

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
        QVERIFY2(
            qAbs(px.x() * 15 - twips.x()) < 15 && px.y() * 15 == twips.y() && px.width() * 15 == twips.width() &&
                px.height() * 15 == twips.height(),
            qPrintable(QStringLiteral("at %1,%2 %3x%4 px").arg(px.x()).arg(px.y()).arg(px.width()).arg(px.height())));
    }

    void fontsAndLook()
    {
        fixture.Open();
        for (const char *name : {"Label1", "CumTimeLbl"}) {
            const QFont font = fixture.Child<QLabel>(name)->font();
            QCOMPARE(font.pixelSize(), 13);
            QVERIFY(font.bold());
        }
        QVERIFY(!fixture.Child<QLabel>("Label2")->font().bold());
        QCOMPARE(fixture.CumTimeLbl()->palette().color(QPalette::Window), QColor(255, 255, 255));
        QVERIFY(fixture.CumTimeLbl()->autoFillBackground());
        QCOMPARE(fixture.CumTimeLbl()->frameShape(), QFrame::Box);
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
        QVERIFY(settings::WriteSetting(settings::AppName(), settings::EventNameSection(), settings::EntryKey(),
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
        QVERIFY(settings::WriteSetting(settings::AppName(), settings::EventNameSection(), settings::EntryKey(),
                                       QStringLiteral("old")));
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        fixture.Text1()->setFocus();
        fixture.Text1()->setText(typed);
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection()), QStringLiteral("old"));
        QTest::keyClick(fixture.Text1(), Qt::Key_Tab);
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection()), stored);
    }

    // A name of a megabyte, stored by hand and typed on, or pasted, is kept
    // whole: Qt's default cap on a line edit would cut it at 32767.
    void longName_isKeptWhole_data()
    {
        QTest::addColumn<bool>("pasted");
        QTest::newRow("stored by hand, typed on") << false;
        QTest::newRow("pasted") << true;
    }
    void longName_isKeptWhole()
    {
        QFETCH(bool, pasted);
        const QString name = LongName();
        if (!pasted)
            QVERIFY(
                settings::WriteSetting(settings::AppName(), settings::EventNameSection(), settings::EntryKey(), name));
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        platform::LineEdit *text1 = fixture.Text1();
        text1->setFocus();
        if (pasted) {
            QGuiApplication::clipboard()->setText(name);
            QTest::keyClick(text1, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(text1->text().size(), name.size());
        text1->end(false);
        QTest::keyClick(text1, Qt::Key_X);
        QTest::keyClick(text1, Qt::Key_Tab);
        QCOMPARE(StoredOnDisk(), name + u'x');

        // A restart reads the file afresh.
        fixture.Close();
        fixture.Open();
        QCOMPARE(fixture.Text1()->text(), name + u'x');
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
        QCOMPARE(TimerFixture::Stored(settings::InstancesSection()), QStringLiteral("2"));
        QCOMPARE(TimerFixture::Stored(settings::EventNameSection()), QStringLiteral("still typing"));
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
        QCOMPARE(TimerFixture::Stored(settings::InstancesSection()), QStringLiteral("0"));
        QCOMPARE(platform::LoadedFormCount(), 0);
    }

    void reopenedAfterClose_loadsAfresh()
    {
        fixture.Open().close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        timer::TimerFrm &form = fixture.Open();
        QCOMPARE(form.windowTitle(), QStringLiteral("Tallyvex 1"));
        QCOMPARE(platform::LoadedFormCount(), 1);
    }
};

TALLYVEX_TEST_MAIN(TestTimerFrm)
#include "tst_timerfrm.moc"
