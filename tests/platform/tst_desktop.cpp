#include "platform/DisplayPlatform.h"
#include "platform/WindowFrame.h"
#include "tests/support/IsolatedStore.h"

#include <QTest>

#include <vector>

using namespace platform;

Q_DECLARE_METATYPE(std::optional<QMargins>)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

const QRect Client(100, 200, 248, 150);
const QMargins Openbox(1, 22, 1, 1);

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void estimateFrame_data()
    {
        QTest::addColumn<bool>("published");
        QTest::addColumn<std::optional<QMargins>>("extents");
        QTest::addColumn<std::optional<QRect>>("frameWindow");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<bool>("settled");

        const std::optional<QMargins> noExtents;
        const std::optional<QRect> noFrame;
        const QRect twmFrame = Client.marginsAdded(QMargins(2, 29, 2, 2));
        // The answer to the request, before the window is taken in.
        QTest::newRow("extents before the map")
            << true << std::optional(Openbox) << noFrame << false << Openbox << false;
        QTest::newRow("extents once mapped")
            << true << std::optional(Openbox) << std::optional(twmFrame) << true << Openbox << true;
        // mutter answers with zeros and frames the window later.
        QTest::newRow("zero extents in a larger frame")
            << true << std::optional(QMargins()) << std::optional(twmFrame) << true << QMargins() << false;
        QTest::newRow("extents still to come")
            << true << noExtents << std::optional(twmFrame) << true << QMargins() << false;
        QTest::newRow("zero extents, no frame window")
            << true << std::optional(QMargins()) << noFrame << true << QMargins() << true;
        // Without EWMH the frame window tells.
        QTest::newRow("frame window") << false << noExtents << std::optional(twmFrame) << true << QMargins(2, 29, 2, 2)
                                      << true;
        QTest::newRow("frame window before the map")
            << false << noExtents << std::optional(twmFrame) << false << QMargins(2, 29, 2, 2) << false;
        QTest::newRow("frame window smaller than the client")
            << false << noExtents << std::optional(QRect(100, 200, 1, 1)) << true << QMargins() << false;
        QTest::newRow("frame window the client's size")
            << false << noExtents << std::optional(Client) << true << QMargins() << true;
        QTest::newRow("no window manager") << false << noExtents << noFrame << true << QMargins() << true;
        QTest::newRow("no window manager, not mapped") << false << noExtents << noFrame << false << QMargins() << false;
    }

    void estimateFrame()
    {
        QFETCH(bool, published);
        QFETCH(std::optional<QMargins>, extents);
        QFETCH(std::optional<QRect>, frameWindow);
        QFETCH(bool, mapped);
        QFETCH(QMargins, margins);
        QFETCH(bool, settled);
        const FrameEstimate estimate = EstimateFrame({published, extents, frameWindow, Client, mapped});
        QCOMPARE(estimate.margins, margins);
        QCOMPARE(estimate.settled, settled);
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
