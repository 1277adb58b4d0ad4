/*
 * Checks the conversions of twips and points to whole pixels, and that LayoutFont names a family
 * the machine has. Each _data function fills a table, and the test of the same name runs once for
 * each row. Halving drops the fraction while conversion to pixels rounds to the nearest, so the
 * two must not be swapped. The expected font family is worked out at run time, since it depends on
 * the fonts installed.
 */
#include "platform/Twips.h"
#include "tests/support/IsolatedStore.h"

#include <QFontDatabase>
#include <QTest>

#include <algorithm>

using namespace platform;

class TestTwips : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void halfTwips_data()
    {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("half");
        QTest::newRow("even") << 3720 << 1860;
        QTest::newRow("odd drops the fraction") << 3855 << 1927;
        // Half is -1927.5; a right shift instead of a division would give -1928.
        QTest::newRow("negative rounds toward zero") << -3855 << -1927;
        QTest::newRow("window wider than screen") << -15 << -7;
        // An 8K screen is 115200 twips wide; 16 bits would wrap.
        QTest::newRow("8K screen minus the window") << 115200 - 3750 << 55725;
    }
    void halfTwips()
    {
        QFETCH(int, twips);
        QFETCH(int, half);
        QCOMPARE(HalfTwips(twips), half);
    }

    void conversions_data()
    {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("client width") << 3720 << 248;
        // At 15 twips to the pixel this is 13.33.
        QTest::newRow("not a whole pixel rounds") << 200 << 13;
        // This is -66.67 pixels, so dropping the fraction would give -66.
        QTest::newRow("half a pixel rounds away from zero") << -1000 << -67;
        QTest::newRow("zero") << 0 << 0;
    }
    void conversions()
    {
        QFETCH(int, twips);
        QFETCH(int, pixels);
        QCOMPARE(TwipsToPixels(twips), pixels);
        // Only whole pixels survive the way back: 3720 gives 248 and 3720 again, but 200 gives 13
        // and then 195.
        if (twips % TwipsPerPixel == 0)
            QCOMPARE(PixelsToTwips(pixels), twips);
    }

    // A point is 4/3 of a pixel here, so 8.25 points make exactly 11.
    void pointsToPixels_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("pixels");
        QTest::newRow("8.25") << 8.25 << 11;
        QTest::newRow("9") << 9.0 << 12;
        QTest::newRow("9.75") << 9.75 << 13;
        QTest::newRow("12") << 12.0 << 16;
    }
    void pointsToPixels()
    {
        QFETCH(double, points);
        QFETCH(int, pixels);
        QCOMPARE(PointsToPixels(points), pixels);
        // pixelSize() is -1 for a font sized in points, so this also proves that the size was set
        // in pixels.
        QCOMPARE(LayoutFont(QStringLiteral("Arial"), points, true).pixelSize(), pixels);
    }

    // The layouts' classic faces are drawn by installed faces with their
    // metrics, named directly; a face that is not known stands as named.
    void layoutFont_namesAnInstalledFace_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("faces");
        const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                  QStringLiteral("DejaVu Sans")};
        QTest::newRow("MS Sans Serif") << "MS Sans Serif" << (QStringList{QStringLiteral("MS Sans Serif")} + sans);
        QTest::newRow("Arial") << "Arial" << (QStringList{QStringLiteral("Arial")} + sans);
        // The narrow substitute comes before the wider faces, because the first installed one
        // wins.
        QTest::newRow("Arial Narrow")
            << "Arial Narrow"
            << (QStringList{QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow")} + sans);
        QTest::newRow("a face of no layout") << "Tallyvex Nonesuch" << QStringList{QStringLiteral("Tallyvex Nonesuch")};
    }
    void layoutFont_namesAnInstalledFace()
    {
        QFETCH(QString, family);
        QFETCH(QStringList, faces);
        const auto installed = std::find_if(faces.cbegin(), faces.cend(), &QFontDatabase::hasFamily);
        // With none of the faces installed, the requested name is expected unchanged.
        const QString expected = installed == faces.cend() ? family : *installed;
        const QFont font = LayoutFont(family, 9.75, true);
        QCOMPARE(font.family(), expected);
        // A single family and no registered substitute mean the font asks for this face directly.
        QCOMPARE(font.families(), QStringList{expected});
        QVERIFY(QFont::substitutes(font.family()).isEmpty());
    }
};

TALLYVEX_TEST_MAIN(TestTwips)
#include "tst_twips.moc"
