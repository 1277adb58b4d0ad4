/*
 * Checks the elapsed-time display at two levels: the text made from a number of days, and what the
 * open timer window shows after a sequence of actions. The window tests call its handlers directly
 * or send Alt keys, then read the label, action, timer and title. In the scripted table the kernel
 * clocks are replaced by sums of a few local variables, so hours pass without waiting and the
 * three clocks can drift apart. These tests empty the store before opening the form.
 */
#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"
#include "timer/ElapsedClock.h"

#include <QMenuBar>

#include <cmath>
#include <limits>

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
        // 0.1 has no exact binary form, so six hundred additions may miss 60 by a tiny rounding
        // error; the row using the sum still expects a full minute.
        double minute = 0;
        for (int i = 0; i < 600; ++i)
            minute += 0.1;
        QTest::newRow("zero") << 0.0 << "00:00:00";
        // Seconds are cut, not rounded. Together with the float-sum row this means that any
        // allowance for rounding error has to stay under a thousandth of a second.
        QTest::newRow("a second not yet complete") << 59.999 << "00:00:59";
        QTest::newRow("a minute from a float sum") << minute << "00:01:00";
        QTest::newRow("a minute from days") << (1.0 / 1440.0) * 86400.0 << "00:01:00";
        QTest::newRow("1:02:05") << 3725.0 << "01:02:05";
        QTest::newRow("last second of a day") << 86399.0 << "23:59:59";
        QTest::newRow("a whole day") << 86400.0 << "00:00:00";
        QTest::newRow("25:03:04") << 90184.0 << "01:03:04";
        QTest::newRow("five seconds back") << -5.0 << "-00:00:05";
        // The fraction is cut toward zero and a zero result carries no sign, whereas -3723.4 in
        // the next row becomes 3723 seconds with a minus in front.
        QTest::newRow("half a second back") << -0.5 << "00:00:00";
        QTest::newRow("an hour and a bit back") << -3723.4 << "-01:02:03";
        QTest::newRow("a day back") << -86400.0 << "00:00:00";
        QTest::newRow("a thousand years and 1:02:05") << 365250.0 * 86400.0 + 3725.0 << "01:02:05";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "00:00:00";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "00:00:00";
    }
    void formatElapsed()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // The rows are in seconds but FormatElapsed takes days, so 3725 goes in as about 0.0431.
        QCOMPARE(FormatElapsed(seconds / timer::SecondsPerDay), text);
    }

    // A script of user actions at given times, read left to right: S@t
    // Start, P@t Pause/Resume, T@t a tick, M minimize, R restore, where t is
    // the seconds that really passed; W±s the wall clock set by s seconds
    // (by hand, an NTP step), Z s a suspend of s seconds (the next t
    // includes it). The window reads the program's own clock source, fed
    // by kernel clocks that the script moves apart.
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
        // The restart at 30 has had no tick when the pause comes, so the label still stands at 20;
        // resuming at 40 counts on from that 20, and the tick at 41 gives 21 rather than 1.
        QTest::newRow("pause before a tick after a restart resumes from the old tick")
            << "S@0 T@20 S@30 P@30.1 P@40 T@41"
            << "00:00:21" << pause << true << true << "Tallyvex 1";
        // Ten seconds pass between 100 and 110; a stopwatch on the wall clock would stand at -3590
        // seconds here.
        QTest::newRow("wall clock set back an hour") << "S@100 T@101 W-3600 T@110"
                                                     << "00:00:10" << pause << true << true << "Tallyvex 1";
        QTest::newRow("wall clock set forward an hour") << "S@0 T@1 W+3600 T@5"
                                                        << "00:00:05" << pause << true << true << "Tallyvex 1";
        QTest::newRow("wall clock set back while paused") << "S@0 T@10 P@10.1 W-3600 P@20 T@25"
                                                          << "00:00:15" << pause << true << true << "Tallyvex 1";
        // Boot time advances by 602 seconds while the monotonic clock, which stands still during
        // the suspend, advances by 2, so this row tells the two apart.
        QTest::newRow("a suspend is counted") << "S@0 T@1 Z600 T@602"
                                              << "00:10:02" << pause << true << true << "Tallyvex 1";
        QTest::newRow("a suspend while paused is left out") << "S@0 T@10 P@10.1 Z600 P@700 T@701"
                                                            << "00:00:11" << pause << true << true << "Tallyvex 1";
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
        // Realistic magnitudes: three days since boot, a wall clock in 2026.
        double passed = 0, wallShift = 0, suspended = 0;
        // All three clocks follow passed, but only the monotonic one loses suspended and only the
        // wall clock gains wallShift. After Z600 and T@602 they read 259802, 259002 and 1797900602
        // seconds.
        const auto clocks = [&](clockid_t id) -> long long {
            double seconds = 0;
            switch (id) {
            case CLOCK_BOOTTIME:
                seconds = 259200.0 + passed;
                break;
            case CLOCK_MONOTONIC:
                seconds = 259000.0 + passed - suspended;
                break;
            case CLOCK_REALTIME:
                seconds = 1797900000.0 + passed + wallShift;
                break;
            default:
                seconds = -1e9; // a clock no stopwatch should read
            }
            return std::llround(seconds * 1e9);
        };
        // The variables are captured by reference, so a script step that changes them is seen at
        // the form's next reading without setting the clock again.
        form.SetClock([&] { return timer::ElapsedNow(clocks); });
        auto *timer1 = form.findChild<platform::Timer *>(QStringLiteral("Timer1"));

        for (const QString &step : script.split(u' ', Qt::SkipEmptyParts)) {
            if (step.size() > 2 && step[1] == u'@')
                passed = step.mid(2).toDouble();
            switch (step[0].toLatin1()) {
            case 'S':
                form.DoTheStart_Click();
                break;
            case 'P':
                form.PauseOrResume_Click();
                break;
            case 'T':
                // Ticks are called by hand, so a script could tick a paused form, which the real
                // timer would not do; this stops such a row.
                QVERIFY2(timer1->Enabled(), "a tick while the timer is off is never delivered");
                form.Timer1_Timer();
                break;
            case 'M':
                form.showMinimized();
                break;
            case 'R':
                form.showNormal();
                break;
            case 'W':
                wallShift += step.mid(1).toDouble();
                break;
            case 'Z':
                // Only the gap between boot time and the monotonic clock grows here; passed moves
                // with the next @ step, so Z600 after T@1 needs a later time such as 602.
                suspended += step.mid(1).toDouble();
                break;
            }
        }
        QCOMPARE(fixture.CumTimeLbl()->text(), label);
        QCOMPARE(fixture.PauseOrResume()->text(), pauseText);
        QCOMPARE(fixture.PauseOrResume()->isEnabled(), pauseEnabled);
        QCOMPARE(timer1->Enabled(), counting);
        QCOMPARE(timer1->interval(), 250);
        QCOMPARE(form.windowTitle(), caption);
    }

    void accessKeys_driveTheClock()
    {
        TimerFixture::ClearStore();
        timer::TimerFrm &form = fixture.Open();
        // Shortcuts work only in the active window, so the key presses below have to wait for it.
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
        // The access letter follows the action's text, so resuming takes Alt+R where pausing took
        // Alt+P.
        QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
        QVERIFY(timer1->Enabled());
        QCOMPARE(fixture.PauseOrResume()->text(), QStringLiteral("&Pause    "));
    }

    // Qt Test calls this after every row, even a failed one, so no form or pending save is carried
    // into the next.
    void cleanup() { fixture.Close(); }
};

TALLYVEX_TEST_MAIN(TestClock)
#include "tst_clock.moc"
