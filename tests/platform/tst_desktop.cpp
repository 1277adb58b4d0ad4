#include "platform/DisplayPlatform.h"
#include "platform/Form.h"
#include "tests/support/IsolatedStore.h"

#include <QTest>

#include <vector>

using namespace platform;

namespace {

// A window of the program's kind: fixed size, loaded and shown as they are.
class Plain : public Form
{
public:
    Plain()
        : Form(Qt::Window)
    {
        SetClientSizeTw(3720, 1980);
    }
};

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Nothing forbids full screen, and some window managers maximize a
    // fixed-size window on request: it comes back to normal.
    void backFromFullScreen_data()
    {
        QTest::addColumn<Qt::WindowStates>("state");
        QTest::newRow("full screen") << Qt::WindowStates(Qt::WindowFullScreen);
        QTest::newRow("maximized") << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("both") << (Qt::WindowFullScreen | Qt::WindowMaximized);
    }
    void backFromFullScreen()
    {
        QFETCH(Qt::WindowStates, state);
        auto *form = new Plain;
        ShowModeless(*form);
        const QSize size = form->size();
        form->setWindowState(state);
        QTRY_COMPARE(form->windowState(), Qt::WindowNoState);
        QCOMPARE(form->size(), size);
        Unload(*form);
    }

    void platformToForce_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("qpa");
        QTest::addColumn<QByteArrayList>("args");
        QTest::addColumn<QByteArray>("forced");

        const QByteArrayList none;
        QTest::newRow("wayland with xwayland")
            << QByteArray("wayland-0") << QByteArray(":0") << QByteArray() << none << QByteArray("xcb");
        QTest::newRow("wayland only") << QByteArray("wayland-0") << QByteArray() << QByteArray() << none
                                      << QByteArray();
        QTest::newRow("x11 only") << QByteArray() << QByteArray(":0") << QByteArray() << none << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << none << QByteArray();
        QTest::newRow("user's variable") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("wayland") << none
                                         << QByteArray();
        QTest::newRow("user's option") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray()
                                       << QByteArrayList{"-platform", "wayland"} << QByteArray();
        QTest::newRow("user's double-dash option") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray()
                                                   << QByteArrayList{"--platform", "wayland"} << QByteArray();
        QTest::newRow("option name as a value elsewhere")
            << QByteArray("wayland-0") << QByteArray(":0") << QByteArray() << QByteArrayList{"-platformtheme", "gtk3"}
            << QByteArray("xcb");
    }

    void platformToForce()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, qpa);
        QFETCH(QByteArrayList, args);
        QFETCH(QByteArray, forced);
        std::vector<const char *> argv{"tallyvex"};
        for (const QByteArray &arg : args)
            argv.push_back(arg.constData());
        QCOMPARE(PlatformToForce(wayland, display, qpa, int(argv.size()), argv.data()), forced);
    }
};

TALLYVEX_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
