// The cost of one tick of the timer window: recompute, format, caption.
// It opens a real timer window on a store of its own, offscreen unless
// QT_QPA_PLATFORM says otherwise:   build/bench/bench_tick
#include "platform/Form.h"
#include "tests/support/IsolatedStore.h"
#include "timer/TimerFrm.h"

#include <QTest>

class BenchTick : public QObject
{
    Q_OBJECT
    timer::TimerFrm *form = nullptr;
    double now = 46000.0;

private Q_SLOTS:
    void initTestCase()
    {
        form = &platform::Instance<timer::TimerFrm>();
        form->SetClock([this] { return now; });
        platform::ShowModeless(*form);
        form->DoTheStart_Click();
    }
    void tick_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<bool>("minimized");
        // Three ticks in four leave the text as it was.
        QTest::newRow("same second, visible") << 0.0 << false;
        QTest::newRow("new second, visible") << 1.0 << false;
        QTest::newRow("same second, minimized") << 0.0 << true;
        QTest::newRow("new second, minimized") << 1.0 << true;
    }
    void tick()
    {
        QFETCH(double, step);
        QFETCH(bool, minimized);
        minimized ? form->showMinimized() : form->showNormal();
        QBENCHMARK
        {
            now += step / timer::SecondsPerDay;
            form->Timer1_Timer();
        }
    }
    void cleanupTestCase() { form->close(); }
};

TALLYVEX_TEST_MAIN(BenchTick)
#include "bench_tick.moc"
