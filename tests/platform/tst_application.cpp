#include "platform/Application.h"
#include "platform/Form.h"
#include "tests/support/IsolatedStore.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace platform;

namespace {

int g_closes = 0;

// Unloads itself in its close handler, as the timer window does.
class Closing : public Form
{
public:
    Closing()
        : Form(Qt::Window)
    {
        SetClientSizeTw(3720, 1980);
    }

protected:
    void CloseHandler(bool &) override
    {
        ++g_closes;
        Unload(*this);
    }
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The first signal closes the window, once; each after it is passed on,
    // to end the saves still waiting. The route keeps their order, so once
    // the last is seen every one before it has been read.
    void signalsWhileClosing_data()
    {
        QTest::addColumn<QList<int>>("raised");
        QTest::addColumn<QList<int>>("passedOn");
        QTest::newRow("SIGTERM twice") << QList{SIGTERM, SIGTERM} << QList{SIGTERM};
        QTest::newRow("SIGINT twice") << QList{SIGINT, SIGINT} << QList{SIGINT};
        QTest::newRow("a closed terminal's hang-ups") << QList{SIGHUP, SIGHUP, SIGHUP} << QList{SIGHUP, SIGHUP};
        QTest::newRow("a session's end, then Ctrl+C") << QList{SIGTERM, SIGHUP, SIGINT} << QList{SIGHUP, SIGINT};
    }
    void signalsWhileClosing()
    {
        QFETCH(QList<int>, raised);
        QFETCH(QList<int>, passedOn);
        g_closes = 0;
        ShowModeless(*new Closing);
        QSignalSpy spy(static_cast<Application *>(qApp), &Application::EndRequested);
        for (int signalNumber : raised)
            QCOMPARE(::raise(signalNumber), 0);
        QTRY_COMPARE(spy.size(), passedOn.size());
        QList<int> got;
        for (const QList<QVariant> &arguments : spy)
            got << arguments.at(0).toInt();
        QCOMPARE(got, passedOn);
        QCOMPARE(g_closes, 1);
        QCOMPARE(LoadedFormCount(), 0);
    }
};

// The program's own application object, which routes the signals; QtTest's
// crash handler would take SIGTERM and SIGINT over. Whoever started the test
// (a script's background job) may have had them ignored, which the route
// would keep.
int main(int argc, char **argv)
{
    const testsupport::IsolatedStore store;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signalNumber, SIG_DFL);
    Application app(argc, argv);
    TestApplication tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, app.arguments() << QStringLiteral("-nocrashhandler"));
}

#include "tst_application.moc"
