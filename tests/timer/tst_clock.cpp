#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"
#include "timer/ElapsedClock.h"

#include <QMenuBar>

using timer::FormatElapsed;

class TestClock : public QObject
{
    Q_OBJECT
    TimerFixture fixture;

private Q_SLOTS:
    void formatElapsed_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        double minute = 0;
        for (int i = 0; i < 600; ++i)
            minute += 0.1;
        QTest::newRow("zero") << 0.0 << "00:00:00";
        QTest::newRow("a second not yet complete") << 59.999 << "00:00:59";
        QTest::newRow("a minute from a float sum") << minute << "00:01:00";
        QTest::newRow("a minute from days") << (1.0 / 1440.0) * 86400.0 << "00:01:00";
        QTest::newRow("1:02:05") << 3725.0 << "01:02:05";
        QTest::newRow("last second of a day") << 86399.0 << "23:59:59";
        QTest::newRow("a whole day") << 86400.0 << "00:00:00";
        QTest::newRow("25:03:04") << 90184.0 << "01:03:04";
        QTest::newRow("five seconds back") << -5.0 << "-00:00:05";
        QTest::newRow("half a second back") << -0.5 << "00:00:00";
        QTest::newRow("an hour and a bit back") << -3723.4 << "-01:02:03";
        QTest::newRow("a day back") << -86400.0 << "00:00:00";
    }
    void formatElapsed()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(FormatElapsed(seconds / timer::SecondsPerDay), text);
    }

    // A script of user actions at given clock times, read left to right:
    // S@t Start, P@t Pause/Resume, T@t a tick, M minimize, R restore.
    void stateTable_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("pauseText");
        QTest::addColumn<bool>("pauseEnabled");
        QTest::addColumn<bool>("counting");
        QTest::addColumn<QString>("caption");
        const QString pause = QStringLiteral("&Pause    "), resume = QStringLiteral("&Resume");
        QTest::newRow("idle") << ""
                              << "00:00:00" << pause << false << false << "Tallyvex 1";
        QTest::newRow("idle minimized") << "M"
                                        << "00:00:00" << pause << false << false << "Tallyvex 1   00:00:00";
        QTest::newRow("start keeps label until the first tick") << "S@0"
                                                                << "00:00:00" << pause << true << true << "Tallyvex 1";
        QTest::newRow("counting") << "S@0 T@0.25 T@61.3"
                                  << "00:01:01" << pause << true << true << "Tallyvex 1";
        QTest::newRow("counting minimized") << "S@0 M T@7.1"
                                            << "00:00:07" << pause << true << true << "Tallyvex 1   00:00:07";
        QTest::newRow("restored drops the time") << "S@0 M T@7.1 R"
                                                 << "00:00:07" << pause << true << true << "Tallyvex 1";
        QTest::newRow("pause freezes at the last tick") << "S@0 T@10.2 P@10.45"
                                                        << "00:00:10" << resume << true << false << "Tallyvex 1";
        QTest::newRow("paused minimized keeps the last tick")
            << "S@0 T@10.2 P@10.45 M"
            << "00:00:10" << resume << true << false << "Tallyvex 1   00:00:10";
        QTest::newRow("resume leaves the pause out") << "S@0 T@10 P@10.2 P@100 T@105"
                                                     << "00:00:15" << pause << true << true << "Tallyvex 1";
        QTest::newRow("start while counting keeps label until a tick")
            << "S@0 T@50 S@60"
            << "00:00:50" << pause << true << true << "Tallyvex 1";
        QTest::newRow("start while counting restarts") << "S@0 T@50 S@60 T@62"
                                                       << "00:00:02" << pause << true << true << "Tallyvex 1";
        QTest::newRow("start while paused restarts") << "S@0 T@30 P@31 S@40 T@43"
                                                     << "00:00:03" << pause << true << true << "Tallyvex 1";
        QTest::newRow("pause before the first tick on a fresh window")
            << "S@0 P@0.1"
            << "00:00:00" << resume << true << false << "Tallyvex 1";
        QTest::newRow("resume after a pause before the first tick")
            << "S@0 P@0.1 P@5 T@6"
            << "00:00:01" << pause << true << true << "Tallyvex 1";
        QTest::newRow("pause before a tick after a restart resumes from the old tick")
            << "S@0 T@20 S@30 P@30.1 P@40 T@41"
            << "00:00:21" << pause << true << true << "Tallyvex 1";
        QTest::newRow("clock set back") << "S@100 T@101 T@90"
                                        << "-00:00:10" << pause << true << true << "Tallyvex 1";
        QTest::newRow("clock set forward") << "S@0 T@1 T@3601"
                                           << "01:00:01" << pause << true << true << "Tallyvex 1";
        QTest::newRow("past a day") << "S@0 T@90184"
                                    << "01:03:04" << pause << true << true << "Tallyvex 1";
    }
    void stateTable()
    {
        QFETCH(QString, script);
        QFETCH(QString, label);
        QFETCH(QString, pauseText);
        QFETCH(bool, pauseEnabled);
        QFETCH(bool, counting);
        QFETCH(QString, caption);

        TimerFixture::ClearStore();
        timer::TimerFrm &form = fixture.Open();
        // An ordinary date, so the arithmetic runs at realistic magnitudes.
        const timer::DateTime base = 46000.25;
        double now = 0;
        form.SetClock([&] { return base + now / timer::SecondsPerDay; });
        auto *timer1 = form.findChild<platform::Timer *>(QStringLiteral("Timer1"));

        for (const QString &step : script.split(u' ', Qt::SkipEmptyParts)) {
            if (step.size() > 2)
                now = step.mid(2).toDouble();
            switch (step[0].toLatin1()) {
            case 'S':
                form.DoTheStart_Click();
                break;
            case 'P':
                form.PauseOrResume_Click();
                break;
            case 'T':
                QVERIFY2(timer1->Enabled(), "a tick while the timer is off is never delivered");
                form.Timer1_Timer();
                break;
            case 'M':
                form.showMinimized();
                break;
            case 'R':
                form.showNormal();
                break;
            }
        }
        QCOMPARE(fixture.CumTimeLbl()->text(), label);
        QCOMPARE(fixture.PauseOrResume()->text(), pauseText);
        QCOMPARE(fixture.PauseOrResume()->isEnabled(), pauseEnabled);
        QCOMPARE(timer1->Enabled(), counting);
        QCOMPARE(timer1->Interval(), 250);
        QCOMPARE(form.windowTitle(), caption);
    }

    void accessKeys_driveTheClock()
    {
        TimerFixture::ClearStore();
        timer::TimerFrm &form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto *timer1 = form.findChild<platform::Timer *>(QStringLiteral("Timer1"));

        QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
        QVERIFY2(!timer1->Enabled() && fixture.PauseOrResume()->text() == QStringLiteral("&Pause    "),
                 "Pause is greyed until the first Start");
        QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
        QVERIFY(timer1->Enabled());
        QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
        QVERIFY(!timer1->Enabled());
        QCOMPARE(fixture.PauseOrResume()->text(), QStringLiteral("&Resume"));
        QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
        QVERIFY(timer1->Enabled());
        QCOMPARE(fixture.PauseOrResume()->text(), QStringLiteral("&Pause    "));
    }

    void cleanup() { fixture.Close(); }
};

TALLYVEX_TEST_MAIN(TestClock)
#include "tst_clock.moc"
