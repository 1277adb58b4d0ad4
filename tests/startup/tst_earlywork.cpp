// What main() starts before the application object. As in the program, the
// work starts in main() before any application object exists; the test
// functions check afterwards what was seen.
#include "startup/StartSpeed.h"
#include "tests/support/IsolatedStore.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Seen {
    QThread *jobsQtThread = nullptr;
    std::thread::id jobsThread;
    QStringList messages; // Qt's, while the application object was made
    bool jobDoneWhenLeft = false;
} seen;

void Keep(QtMsgType, const QMessageLogContext &, const QString &message)
{
    seen.messages.append(message);
}

// A slow job nobody waits for, let go just before its future goes.
void LeaveWithAJobRunning()
{
    std::latch go(1);
    std::atomic<bool> done{false};
    {
        const auto job = startup::StartEarly([&] {
            go.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        });
        go.count_down();
    }
    seen.jobDoneWhenLeft = done;
}

} // namespace

class TestEarlyWork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void QtsMainThreadIsMains()
    {
        QVERIFY(seen.jobsQtThread);
        QVERIFY(seen.jobsQtThread != QThread::currentThread());
        QVERIFY(seen.jobsThread != std::this_thread::get_id());
        QCOMPARE(seen.messages, QStringList());
    }

    void LeavingWaitsForEveryJob() { QVERIFY(seen.jobDoneWhenLeft); }

    // With no thread to be had the job runs at once on the caller's
    // thread, and the program starts as before.
    void NoThreadLeftRunsTheJobHere()
    {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Root is not held to the limit; nobody is.
            if (getuid() == 0 && setuid(65534) != 0)
                _exit(3);
            const rlimit none{0, 0};
            if (setrlimit(RLIMIT_NPROC, &none) != 0)
                _exit(3);
            // The child must not go back into the test runner, whatever
            // happens: its threads are gone.
            try {
                std::thread::id ranOn;
                const auto job = startup::StartEarly([&] { ranOn = std::this_thread::get_id(); });
                const bool ready = job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                _exit(ready && ranOn == std::this_thread::get_id() ? 0 : 1);
            } catch (...) {
                _exit(2);
            }
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3)
            QSKIP("cannot take the right to make threads away here");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void WaitingPassesOnWhatTheJobThrew()
    {
        const auto job = startup::StartEarly([] { throw std::runtime_error("no fonts"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, job.get());
    }
};

int main(int argc, char **argv)
{
    // Before the store is isolated, as main() starts it before anything
    // else: IsolatedStore's own Qt calls would make this thread Qt's main
    // thread by themselves. Nothing here can reach the store.
    std::latch touched(1);
    std::latch made(1);
    // A job that asks Qt for its thread first and is still running while
    // the application object is made, as the store's work may be.
    const auto job = startup::StartEarly([&] {
        seen.jobsQtThread = QThread::currentThread();
        seen.jobsThread = std::this_thread::get_id();
        touched.count_down();
        made.wait();
    });
    touched.wait();

    const testsupport::IsolatedStore store;
    qInstallMessageHandler(Keep);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    made.count_down();
    job.wait();

    LeaveWithAJobRunning();
    TestEarlyWork tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_earlywork.moc"
