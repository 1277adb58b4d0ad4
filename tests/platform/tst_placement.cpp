#include "platform/Placement.h"
#include "tests/support/IsolatedStore.h"

#include <QTest>

using namespace platform;

Q_DECLARE_METATYPE(QList<platform::Monitor>)

namespace {

constexpr int Tw = 15; // twips to the logical pixel

// The timer's rule: the outer frame centred on an area, halves dropping
// toward zero.
PlacementRule CentredOn(QRect area)
{
    return [area](QSize outer) {
        return QPoint(area.x() * Tw + (area.width() * Tw - outer.width()) / 2,
                      area.y() * Tw + (area.height() * Tw - outer.height()) / 2);
    };
}

const QSize Client(248, 146);
const QList<Monitor> One = {{QRect(0, 0, 1024, 768), 1}};

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void place_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("serverFrame");
        QTest::addColumn<qreal>("scaleNow");
        QTest::addColumn<QList<Monitor>>("monitors");
        QTest::addColumn<QPoint>("outer");
        QTest::addColumn<QPoint>("client");

        const QMargins frame(4, 24, 4, 4);
        QTest::newRow("no window manager") << QRect(0, 0, 1024, 768) << QMargins() << 1.0 << One << QPoint(388, 311)
                                           << QPoint(388, 311);
        QTest::newRow("framed: centred by the outer frame")
            << QRect(0, 0, 1024, 768) << frame << 1.0 << One << QPoint(384, 297) << QPoint(388, 321);
        QTest::newRow("odd difference drops the half pixel")
            << QRect(0, 0, 1025, 769) << frame << 1.0 << One << QPoint(384, 297) << QPoint(388, 321);
        QTest::newRow("primary monitor on the right")
            << QRect(1280, 0, 1024, 768) << frame << 1.0
            << QList<Monitor>{{QRect(0, 0, 1280, 800), 1}, {QRect(1280, 0, 1024, 768), 1}} << QPoint(1664, 297)
            << QPoint(1668, 321);
        QTest::newRow("larger than the screen: toward zero")
            << QRect(0, 0, 200, 100) << QMargins() << 1.0 << One << QPoint(-24, -23) << QPoint(-24, -23);
        // The window manager's pixels are the X server's: at 2 the frame is
        // half as many logical pixels.
        QTest::newRow("scale 2") << QRect(0, 0, 1024, 768) << QMargins(8, 48, 8, 8) << 2.0
                                 << QList<Monitor>{{QRect(0, 0, 1024, 768), 2}} << QPoint(384, 297) << QPoint(388, 321);
        QTest::newRow("scale 1.5 rounds the frame")
            << QRect(0, 0, 1024, 768) << QMargins(5, 30, 5, 5) << 1.5 << QList<Monitor>{{QRect(0, 0, 1024, 768), 1.5}}
            << QPoint(385, 299) << QPoint(388, 319);
        // On a monitor at 1, placed on one at 2: the outer size is the
        // other monitor's, and so is the frame added to the corner.
        QTest::newRow("onto a monitor of another scale")
            << QRect(1024, 0, 1024, 768) << QMargins(8, 48, 8, 8) << 1.0
            << QList<Monitor>{{QRect(0, 0, 1024, 768), 1}, {QRect(1024, 0, 1024, 768), 2}} << QPoint(1408, 297)
            << QPoint(1412, 321);
        QTest::newRow("back onto a monitor at 1")
            << QRect(0, 0, 1024, 768) << QMargins(8, 48, 8, 8) << 2.0
            << QList<Monitor>{{QRect(0, 0, 1024, 768), 1}, {QRect(1024, 0, 1024, 768), 2}} << QPoint(380, 283)
            << QPoint(388, 331);
        QTest::newRow("off every monitor: the scale it is at")
            << QRect(5000, 0, 1024, 768) << frame << 1.0 << One << QPoint(5384, 297) << QPoint(5388, 321);
    }
    void place()
    {
        QFETCH(QRect, area);
        QFETCH(QMargins, serverFrame);
        QFETCH(qreal, scaleNow);
        QFETCH(QList<Monitor>, monitors);
        QFETCH(QPoint, outer);
        QFETCH(QPoint, client);
        const Placed placed = PlaceWindow(CentredOn(area), Client, serverFrame, scaleNow, monitors);
        QCOMPARE(placed.outer, outer);
        QCOMPARE(placed.client, client);
    }

    // The rule is asked again only when the first answer lands on a monitor
    // of another scale, and then at that scale.
    void askedAgainOnlyAcrossScales()
    {
        QList<QSize> asked;
        const PlacementRule rule = [&asked](QSize outer) {
            asked.append(outer);
            return QPoint(1100 * Tw, 100 * Tw);
        };
        const QList<Monitor> mixed = {{QRect(0, 0, 1024, 768), 1}, {QRect(1024, 0, 1024, 768), 2}};
        PlaceWindow(rule, Client, QMargins(8, 48, 8, 8), 2.0, mixed);
        QCOMPARE(asked, (QList<QSize>{QSize(256 * Tw, 174 * Tw)}));
        asked.clear();
        PlaceWindow(rule, Client, QMargins(8, 48, 8, 8), 1.0, mixed);
        QCOMPARE(asked, (QList<QSize>{QSize(264 * Tw, 202 * Tw), QSize(256 * Tw, 174 * Tw)}));
    }
};

TALLYVEX_TEST_MAIN(TestPlacement)
#include "tst_placement.moc"
