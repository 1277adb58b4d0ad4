// Colours, frames and the icon of both windows, offscreen: the fixed
// colour pairs survive a change of scheme while the rest follows it, the
// frames and rules are drawn under a style that draws none, and the icon is
// its pixel art blown up by whole factors.
#include "platform/Controls.h"
#include "resources/AppIcon.h"
#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>

#include <cmath>
#include <limits>

using resources::IconArt;

namespace {

// Black on Grey is About's fixed pair; White with Black is that of the elapsed-time display.
const QColor White(255, 255, 255), Black(0, 0, 0), Grey(192, 192, 192);

// A dark scheme in which every role differs from Qt's light default.
QPalette DarkScheme()
{
    // This constructor takes the button colour and then the window colour, and works out the other
    // roles from them. The roles the tests compare, or that frames are drawn with, are then set
    // outright, in all colour groups at once.
    QPalette dark(QColor(60, 60, 64), QColor(40, 40, 44));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(25, 25, 28));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::ButtonText, QColor(240, 240, 240));
    dark.setColor(QPalette::Light, QColor(80, 80, 84));
    dark.setColor(QPalette::Dark, QColor(30, 30, 32));
    return dark;
}

// Fusion, but draws no frame shape at all, as the Adwaita styles draw none
// for a plain box or line.
class NoFramesStyle : public QProxyStyle
{
public:
    // The proxy takes ownership of the Fusion style made here.
    NoFramesStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    { }
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // QFrame asks the style for its frame through this element. Returning without painting
        // leaves the place blank, so a line that still appears was drawn by the widget itself.
        if (element != CE_ShapedFrame)
            QProxyStyle::drawControl(element, option, painter, widget);
    }
};

QImage ArtImage(int art)
{
    // Any size but 16 gets the 32 pixel art. The images compared are both brought to ARGB32, so a
    // pixel's colour and alpha can be compared as one number.
    return QImage(art == 16 ? QStringLiteral(":/icons/tallyvex-16.xpm") : QStringLiteral(":/icons/tallyvex-32.xpm"))
        .convertToFormat(QImage::Format_ARGB32);
}

// Where the image is not the art with each pixel a scale x scale square;
// what shows through the art's transparent pixels is not looked at.
QString BlownUpMismatch(const QImage &image, const IconArt &expected)
{
    const QImage art = ArtImage(expected.art);
    const QImage got = image.convertToFormat(QImage::Format_ARGB32);
    // The size has to be settled before the loops, since they look up art pixels by the image's
    // coordinates and a larger image would reach past the art's edge.
    if (got.size() != QSize(expected.Pixels(), expected.Pixels()))
        return QStringLiteral("size %1x%2").arg(got.width()).arg(got.height());
    // Whole-number division maps each block back to its art pixel: at scale 3, columns 0 to 2 read
    // art column 0 and column 47 reads 15.
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (const QRgb want = art.pixel(x / expected.scale, y / expected.scale);
                qAlpha(want) != 0 && got.pixel(x, y) != want)
                return QStringLiteral("pixel %1,%2").arg(x).arg(y);
    // Empty means a match. Callers compare with an empty string, so a failure prints the first
    // place that differs.
    return QString();
}

} // namespace

// The tests fall into two kinds: tables for the pure functions that pick icons and shades, and
// checks on the open windows, which read either a widget's palette or the pixels it draws. The
// latter change application-wide style, palette and style sheet, so cleanup() has to put all three
// back for the next test.
class TestColours : public QObject
{
    Q_OBJECT
    TimerFixture fixture;
    // Taken once under Fusion; it is both the scheme expected at the start and the one cleanup()
    // restores.
    QPalette lightScheme;

    static QWidget *AboutWindow()
    {
        // An unloaded window can stay among the top-level widgets until it is deleted, so the name
        // alone is not enough.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("AboutFrm") && static_cast<platform::Form *>(w)->IsLoaded())
                return w;
        return nullptr;
    }
    timer::TimerFrm &OpenBoth()
    {
        // Returns the timer window only; About is looked up through AboutWindow() when a test
        // needs it.
        timer::TimerFrm &form = fixture.Open();
        form.ShowAboutForm_Click();
        return form;
    }

    // The pair in every colour group, so an inactive window keeps it too.
    static QString PairMismatch(const QWidget *widget, const QColor &background, const QColor &text)
    {
        // Reads the palette as the widget resolves it, not pixels, and reports the first group
        // that differs. An empty result means that all three groups hold the pair.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor b = widget->palette().color(group, QPalette::Window);
            const QColor t = widget->palette().color(group, QPalette::WindowText);
            if (b != background || t != text)
                return QStringLiteral("%1 in group %2: %3 on %4")
                    .arg(widget->objectName())
                    .arg(group)
                    .arg(t.name(), b.name());
        }
        return QString();
    }

    // Where the elapsed-time display is not black text on white inside a
    // black line, as drawn.
    static QString DisplayMismatch(QWidget *display)
    {
        // Grabs the widget as it paints itself, so a style sheet that overrides the palette is
        // noticed as well.
        const QImage image = display->grab().toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const bool edge = x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1;
                // The condition reads as: on the outermost pixels anything but black fails, inside
                // anything that is not a pure grey fails. Smoothed edges of black text on white
                // are greys and pass; yellow text (255, 255, 0) fails, as its green and blue
                // differ.
                if (edge ? c != Black : c.red() != c.green() || c.green() != c.blue())
                    return QStringLiteral("%1 at %2,%3").arg(c.name()).arg(x).arg(y);
                if (!edge)
                    darkest = std::min(darkest, c.red());
            }
        }
        // Greys alone would let a grey background through, so one pixel just inside the line's
        // corner has to be pure white.
        if (image.pixelColor(2, 2) != White)
            return QStringLiteral("no white");
        // Smoothed thin strokes need not reach full black, so a darkest value below 64 is enough.
        // A display with no text stays at 255 and fails.
        return darkest < 64 ? QString() : QStringLiteral("no black text");
    }

    // The fixed pairs, and the roles the scheme colours, as they must be
    // under the given scheme.
    void CheckBothWindows(timer::TimerFrm &form, const QPalette &scheme)
    {
        QWidget *about = AboutWindow();
        QVERIFY(about);
        QCOMPARE(DisplayMismatch(fixture.CumTimeLbl()), QString());
        // These parts of About keep black on grey whatever the scheme, so the scheme given plays
        // no part in the expected values.
        for (const char *name :
             {"SSPanel1", "Title", "Compatibility", "VersionLbl", "Description", "CopyRight", "Warning", "Line1"})
            QCOMPARE(PairMismatch(about->findChild<QWidget *>(QLatin1String(name)), Grey, Black), QString());
        QCOMPARE(PairMismatch(about, Grey, Black), QString());

        // From here on the expected values come from the scheme: the timer window, its menu bar,
        // its text box and its labels follow it.
        QCOMPARE(form.palette().color(QPalette::Window), scheme.color(QPalette::Window));
        QCOMPARE(form.palette().color(QPalette::WindowText), scheme.color(QPalette::WindowText));
        const QMenuBar *bar = form.findChild<QMenuBar *>();
        QCOMPARE(bar->palette().color(QPalette::Window), scheme.color(QPalette::Window));
        QCOMPARE(bar->palette().color(QPalette::ButtonText), scheme.color(QPalette::ButtonText));
        const QWidget *text1 = fixture.Child<QWidget>("Text1");
        QCOMPARE(text1->palette().color(QPalette::Base), scheme.color(QPalette::Base));
        QCOMPARE(text1->palette().color(QPalette::Text), scheme.color(QPalette::Text));
        for (const char *name : {"Frame1", "MenuBar", "Label1", "Label3"})
            QCOMPARE(fixture.Child<QWidget>(name)->palette().color(QPalette::WindowText),
                     scheme.color(QPalette::WindowText));
        // The OK button is the exception inside About: its colours follow the scheme while those
        // around it are fixed.
        const auto *ok = about->findChild<QPushButton *>(QStringLiteral("OK"));
        QCOMPARE(ok->palette().color(QPalette::Button), scheme.color(QPalette::Button));
        QCOMPARE(ok->palette().color(QPalette::ButtonText), scheme.color(QPalette::ButtonText));
    }

    // The ways a scheme reaches a running program: Qt's application palette
    // (a style, a platform theme), or a palette set on every widget, as
    // qt6ct does when its settings change.
    enum Route { ApplicationPalette, EveryWidget };
    static void Apply(Route route, const QPalette &scheme)
    {
        QApplication::setPalette(scheme);
        // A palette set directly on a widget replaces the fixed pair that was there, so under this
        // route the pair can hold only if it is set again afterwards.
        if (route == EveryWidget)
            for (QWidget *widget : QApplication::allWidgets())
                widget->setPalette(scheme);
        // Top-level windows hear of the application palette through the
        // event loop.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The style is fixed before the palette is read, as the palette depends on the style and
        // the desktop's own could be any.
        QApplication::setStyle(QStringLiteral("Fusion"));
        lightScheme = QApplication::palette();
    }
    void init() { TimerFixture::ClearStore(); }
    void cleanup()
    {
        // The windows go first, so they do not live through the resets below. The palette comes
        // last, so that it stands whatever the change of style did to it.
        fixture.Close();
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(lightScheme);
    }

    void pickIconArt_data()
    {
        QTest::addColumn<double>("devicePixels");
        QTest::addColumn<int>("art");
        QTest::addColumn<int>("scale");
        // The sizes to choose from are the multiples of 16. An even multiple takes the 32 pixel
        // art at half the factor, an odd one the 16 pixel art: 64 is 32 twice, 48 is 16 three
        // times.
        QTest::newRow("16 at 1x") << 16.0 << 16 << 1;
        QTest::newRow("32 at 1x") << 32.0 << 32 << 1;
        QTest::newRow("16 at 1.25x: 20 is nearest 16") << 20.0 << 16 << 1;
        QTest::newRow("32 at 1.25x: 40 ties 32 and 48, the smaller") << 40.0 << 32 << 1;
        // 40.5 is 7.5 away from 48 but 8.5 from 32, so the larger size wins; at exactly 40 both
        // are 8 away and the smaller does.
        QTest::newRow("just past that tie") << 40.5 << 16 << 3;
        QTest::newRow("16 at 1.5x: 24 ties 16 and 32, the smaller") << 24.0 << 16 << 1;
        QTest::newRow("32 at 1.5x: the 16 px art three times") << 48.0 << 16 << 3;
        // A tie again, 8 away from both, and again the smaller: 48, which is the 16 pixel art
        // three times.
        QTest::newRow("32 at 1.75x: 56 ties 48 and 64") << 56.0 << 16 << 3;
        QTest::newRow("16 at 2x: the 32 px art, not the 16 twice") << 32.0 << 32 << 1;
        QTest::newRow("32 at 2x") << 64.0 << 32 << 2;
        QTest::newRow("32 at 2.5x: 80, the 16 px art five times") << 80.0 << 16 << 5;
        QTest::newRow("32 at 3x") << 96.0 << 32 << 3;
        QTest::newRow("32 at 4x") << 128.0 << 32 << 4;
        QTest::newRow("below the smallest") << 9.0 << 16 << 1;
        // Zero and the rows below have no sensible nearest multiple; each falls back to the
        // smallest icon, the 16 pixel art once.
        QTest::newRow("no size") << 0.0 << 16 << 1;
        QTest::newRow("negative") << -48.0 << 16 << 1;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 16 << 1;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 16 << 1;
    }
    void pickIconArt()
    {
        QFETCH(double, devicePixels);
        QFETCH(int, art);
        QFETCH(int, scale);
        // The outer parentheses are needed: the preprocessor would take the comma inside the
        // braces for one between macro arguments.
        QCOMPARE(resources::PickIconArt(devicePixels), (IconArt{art, scale}));
    }

    void appIconSizes_data()
    {
        QTest::addColumn<QList<double>>("ratios");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("no screen") << QList<double>{} << QList<int>{16, 32};
        QTest::newRow("1x") << QList<double>{1.0} << QList<int>{16, 32};
        // 16 and 32 become 20 and 40, whose nearest multiples are 16 and 32 again, so nothing is
        // added.
        QTest::newRow("1.25x adds nothing whole") << QList<double>{1.25} << QList<int>{16, 32};
        // 16 becomes 24, which falls back to 16, and 32 becomes 48, the one new size.
        QTest::newRow("1.5x") << QList<double>{1.5} << QList<int>{16, 32, 48};
        QTest::newRow("2x") << QList<double>{2.0} << QList<int>{16, 32, 64};
        // The sizes for several screens are merged, ascending and without repeats: 3x turns 16 and
        // 32 into 48 and 96.
        QTest::newRow("a 1x and a 3x screen") << QList<double>{1.0, 3.0} << QList<int>{16, 32, 48, 96};
    }
    void appIconSizes()
    {
        QFETCH(QList<double>, ratios);
        QFETCH(QList<int>, sizes);
        QCOMPARE(resources::AppIconSizes(ratios), sizes);
    }

    void appIconPixmap_isTheArtBlownUp_data()
    {
        QTest::addColumn<int>("logical");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("art");
        QTest::addColumn<int>("scale");
        QTest::newRow("32 at 1x") << 32 << 1.0 << 32 << 1;
        // 32 at 1.5 needs 48 device pixels, so the 16 pixel art is used three times.
        QTest::newRow("32 at 1.5x") << 32 << 1.5 << 16 << 3;
        QTest::newRow("32 at 2x") << 32 << 2.0 << 32 << 2;
        QTest::newRow("32 at 3x") << 32 << 3.0 << 32 << 3;
        QTest::newRow("16 at 1x") << 16 << 1.0 << 16 << 1;
        QTest::newRow("16 at 3x") << 16 << 3.0 << 16 << 3;
    }
    void appIconPixmap_isTheArtBlownUp()
    {
        QFETCH(int, logical);
        QFETCH(double, ratio);
        QFETCH(int, art);
        QFETCH(int, scale);
        const QPixmap pixmap = resources::AppIconPixmap(logical, ratio);
        // The pixmap has to carry the ratio, or Qt would lay its 48 pixels out as 48 logical ones
        // instead of 32.
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QCOMPARE(BlownUpMismatch(pixmap.toImage(), IconArt{art, scale}), QString());
    }

    // Run again by CTest at other scale factors: the window icon carries
    // the sizes this screen calls for, and About's pictures are drawn 1:1
    // from the art that fits, in their 32 x 32 box.
    void iconAndPictures_fitTheScreen()
    {
        const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        // The ratio is looked up as an exact double, which works because 1, 1.5 and 2 have exact
        // binary forms. Any other ratio skips the test.
        const QHash<double, IconArt> expected{{1.0, {32, 1}}, {1.5, {16, 3}}, {2.0, {32, 2}}};
        if (!expected.contains(ratio))
            QSKIP("no expectation for this device pixel ratio");
        QList<int> sizes;
        for (const QSize &size : resources::AppIcon().availableSizes())
            sizes.append(size.width());
        QCOMPARE(sizes, resources::AppIconSizes({ratio}));
        QVERIFY(sizes.contains(expected[ratio].Pixels()));

        OpenBoth();
        for (const char *name : {"Image1", "Image2"}) {
            QWidget *picture = AboutWindow()->findChild<QWidget *>(QLatin1String(name));
            // The widget's size is in logical pixels and stays 32, while the grabbed image is in
            // device pixels: 48 x 48 at 1.5.
            QCOMPARE(picture->size(), QSize(32, 32));
            QCOMPARE(BlownUpMismatch(picture->grab().toImage(), expected[ratio]), QString());
        }
    }

    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // The highest ratio there is: (1 + 0.05) / (0 + 0.05) = 21, from the relative luminance of
        // white and black.
        QTest::newRow("black on white") << Black << White << 21.0;
        QTest::newRow("either way round") << White << Black << 21.0;
        QTest::newRow("the same") << Grey << Grey << 1.0;
        // WCAG's own example figures: mid grey passes 4.5:1 on white, barely.
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << White << 4.54;
        QTest::newRow("light text on About's grey") << QColor(255, 255, 255) << Grey << 1.82;
    }
    void contrastRatio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // The expected figures have two decimals, so the ratio is rounded to match them.
        QCOMPARE(std::round(platform::ContrastRatio(a, b) * 100) / 100, ratio);
    }

    void frameShades_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("drawnLight");
        QTest::addColumn<QColor>("drawnDark");
        const QColor lightWindow(239, 239, 239), white(255, 255, 255), shadow(159, 159, 159);
        // White hardly stands out from this window colour, but the shadow does, at about 2.3:1.
        // One shade that shows is enough to keep both.
        QTest::newRow("light scheme: the palette's own, as the styles draw them")
            << lightWindow << white << shadow << Black << white << shadow;
        // Here the light shade shows, at about 1.8:1, so the dark one is kept too although it is
        // close to the window.
        QTest::newRow("dark scheme whose light shade shows")
            << QColor(53, 53, 53) << QColor(90, 90, 90) << QColor(45, 45, 45) << White << QColor(90, 90, 90)
            << QColor(45, 45, 45);
        // Both shades reach only about 1.2:1 against the window, so both are replaced by the
        // middle of window and text: (50 + 240) / 2 = 145.
        QTest::newRow("dark scheme with both shades too close: halfway to the text")
            << QColor(50, 50, 50) << QColor(60, 60, 60) << QColor(40, 40, 40) << QColor(240, 240, 240)
            << QColor(145, 145, 145) << QColor(145, 145, 145);
        // The middle is taken for each channel and cut to a whole number: 255 / 2 gives 127 for
        // red and green, while blue stays 0.
        QTest::newRow("shades equal to the window")
            << QColor(0, 0, 0) << QColor(0, 0, 0) << QColor(0, 0, 0) << QColor(255, 255, 0) << QColor(127, 127, 0)
            << QColor(127, 127, 0);
    }
    void frameShades()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        QFETCH(QColor, text);
        QFETCH(QColor, drawnLight);
        QFETCH(QColor, drawnDark);
        QCOMPARE(platform::FrameShades(window, light, dark, text), (platform::Shades{drawnLight, drawnDark}));
    }

    void schemeChange_fixedPairsStay_restFollows_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("application palette") << int(ApplicationPalette);
        QTest::newRow("a palette on every widget") << int(EveryWidget);
    }
    void schemeChange_fixedPairsStay_restFollows()
    {
        QFETCH(int, route);
        timer::TimerFrm &form = OpenBoth();
        // Checked before any change, so that a later failure can be put down to the change of
        // scheme.
        CheckBothWindows(form, lightScheme);
        // A failed check inside the helper returns from the helper only. Without this the test
        // would go on and report follow-up failures.
        if (QTest::currentTestFailed())
            return;
        // Dark at sunset, and light again in the morning.
        Apply(Route(route), DarkScheme());
        CheckBothWindows(form, DarkScheme());
        if (QTest::currentTestFailed())
            return;
        // The way back matters as well: a colour remembered from the dark scheme would show here.
        Apply(Route(route), lightScheme);
        CheckBothWindows(form, lightScheme);
    }

    void framesAndRules_drawnUnderAStyleThatDrawsNone()
    {
        // The application takes ownership of the style and deletes it when cleanup() sets Fusion
        // again.
        QApplication::setStyle(new NoFramesStyle);
        OpenBoth();
        const QColor window = fixture.form->palette().color(QPalette::Window);
        for (const char *name : {"Frame1", "MenuBar"}) {
            auto *frame = fixture.Child<QWidget>(name);
            const QImage image = frame->grab().toImage();
            // The top edge of the box; both rows of the rule, away from the
            // ends that lie outside the window.
            QColor farthest = window;
            // Keeps the pixel that stands out most from the window's colour. It starts from that
            // colour itself, a ratio of 1, so a frame that draws nothing stays at 1 and fails
            // below.
            for (int y : {0, 1})
                for (int x = 40; x < 60; ++x)
                    if (platform::ContrastRatio(image.pixelColor(x, y), window) >
                        platform::ContrastRatio(farthest, window))
                        farthest = image.pixelColor(x, y);
            QVERIFY2(platform::ContrastRatio(farthest, window) >= 1.5, name);
        }
        const QImage line = AboutWindow()->findChild<QWidget *>(QStringLiteral("Line1"))->grab().toImage();
        // The line has to be exactly two pixels high, so the two rows read below are the whole of
        // it.
        QCOMPARE(line.height(), 2);
        // Every seventh column is enough to notice a line that is missing, broken off or of
        // another colour.
        for (int y : {0, 1})
            for (int x = 0; x < line.width(); x += 7)
                QCOMPARE(line.pixelColor(x, y), Black);
    }

    // An application style sheet, as qt6ct sets one: the display stays
    // black on white in its black line, the drawn boxes keep their lines,
    // and where labels get a background none hides another's text.
    void styleSheet_keepsTheBoxesAndEveryText_data()
    {
        QTest::addColumn<QString>("sheet");
        // Whether the sheet is set after the windows are open, when it has to restyle existing
        // widgets, or before they are made.
        QTest::addColumn<bool>("onceOpen");
        const QString fusionFixes =
            QStringLiteral("QMenuBar, QMenu, QToolBar, QStatusBar, QFrame, QScrollBar { border: none; }");
        QTest::newRow("qt6ct's fusion-fixes: frames without borders") << fusionFixes << false;
        // As qt6ct sets it: after the windows are made.
        QTest::newRow("fusion-fixes once the windows are open") << fusionFixes << true;
        // Gives each widget a background of its own, so a label lying over another could now paint
        // over its text.
        QTest::newRow("a dark sheet on every widget")
            << QStringLiteral("QWidget { color: white; background-color: rgb(32, 32, 32); } QLabel { color: yellow; }")
            << false;
        QTest::newRow("label colours alone")
            << QStringLiteral("QLabel { color: yellow; background-color: blue; }") << false;
    }
    void styleSheet_keepsTheBoxesAndEveryText()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, onceOpen);
        // Exactly one of the two calls runs, on either side of OpenBoth().
        if (!onceOpen)
            qApp->setStyleSheet(sheet);
        OpenBoth();
        if (onceOpen)
            qApp->setStyleSheet(sheet);

        // The sheets with white or yellow text would show here if they reached the display.
        QCOMPARE(DisplayMismatch(fixture.CumTimeLbl()), QString());

        // Every label's ink as the label alone draws it.
        QWidget *frame1 = fixture.Child<QWidget>("Frame1");
        // The box with its children painted over one another, to be compared with each label
        // painted by itself.
        const QImage together = frame1->grab().toImage();
        for (const char *name : {"Label1", "Label2"}) {
            QWidget *label = fixture.Child<QWidget>(name);
            const QImage alone = label->grab().toImage();
            // The bottom right corner is taken as the label's background, which relies on no
            // letter reaching it.
            const QColor background = alone.pixelColor(alone.width() - 1, alone.height() - 1);
            int ink = 0;
            // Only the ink is compared. Where two labels overlap, either background may lie on
            // top, and that hides nothing.
            for (int y = 0; y < alone.height(); ++y)
                for (int x = 0; x < alone.width(); ++x)
                    if (alone.pixelColor(x, y) != background) {
                        ++ink;
                        // The label's position is relative to its parent, so the shift is right
                        // only while the label is a direct child of Frame1.
                        QVERIFY2(
                            together.pixelColor(label->pos() + QPoint(x, y)) == alone.pixelColor(x, y),
                            qPrintable(QStringLiteral("%1 covered at %2,%3").arg(QLatin1String(name)).arg(x).arg(y)));
                    }
            // A label without any ink would pass the loop unchecked, so at least one pixel of it
            // is required.
            QVERIFY2(ink > 0, qPrintable(QLatin1String(name)));
        }

        QWidget *panel = AboutWindow()->findChild<QWidget *>(QStringLiteral("SSPanel1"));
        const QImage box = panel->grab().toImage();
        // The middle of each of the four sides, clear of the corners, where two sides meet.
        for (const QPoint at : {QPoint(box.width() / 2, 0), QPoint(0, box.height() / 2),
                                QPoint(box.width() - 1, box.height() / 2), QPoint(box.width() / 2, box.height() - 1)})
            QCOMPARE(box.pixelColor(at), Black);
    }
};

// As Q_OBJECT is used in a .cpp file, moc's output for the class is included after this line.
TALLYVEX_TEST_MAIN(TestColours)
#include "tst_colours.moc"
