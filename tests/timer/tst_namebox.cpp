// The event name box when the application's style changes under the open
// window, as qt6ct makes a new one on every change of its settings: the
// name's ink stays as tall as a bare QLineEdit of the new style's own height
// draws it, and on the label's baseline.
#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"

#include <QHash>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>

namespace {

const QString Name = QStringLiteral("Weekly review gjpqy \u00c0\u00c9");

double Distance(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
    return std::sqrt(double(r * r + g * g + bl * bl));
}

// A line of text's first and last inked rows, and its baseline.
struct Ink {
    int top = 0, bottom = -1, baseline = 0;
    int Height() const { return bottom - top + 1; }
};

// The ink of a line of text in a rectangle of an image. A pixel is ink
// where it stands out from its row's most common colour (the background, or
// a frame's line the text may touch) by a fifth of the most that any pixel
// does; the baseline is the row below the lowest ink of most columns, since
// most letters stand on it.
Ink InkOf(const QImage &image, const QRect &rect)
{
    QList<QRgb> bases;
    double most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        QHash<QRgb, int> counts;
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
        const QRgb base = std::max_element(counts.constKeyValueBegin(), counts.constKeyValueEnd(), [](auto a, auto b) {
                              return a.second < b.second;
                          })->first;
        bases.append(base);
        for (int x = rect.left(); x <= rect.right(); ++x)
            most = std::max(most, Distance(image.pixel(x, y), base));
    }
    Ink ink{rect.bottom() + 1, rect.top() - 1, 0};
    QHash<int, int> bottoms;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        int lowest = -1;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            if (most > 0 && Distance(image.pixel(x, y), bases[y - rect.top()]) >= most / 5) {
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                lowest = y;
            }
        }
        if (lowest >= 0)
            ++bottoms[lowest + 1];
    }
    if (!bottoms.isEmpty())
        ink.baseline = std::max_element(bottoms.constKeyValueBegin(), bottoms.constKeyValueEnd(), [](auto a, auto b) {
                           return a.second < b.second;
                       })->first;
    return ink;
}

// A rectangle in logical pixels as every device pixel it touches, less
// insetX logical pixels left and right, clear of rounded corners.
QRect DeviceRect(const QRect &logical, double ratio, int insetX = 0)
{
    const QRect r = logical.adjusted(insetX, 0, -insetX, 0);
    return QRect(QPoint(int(r.left() * ratio), int(r.top() * ratio)),
                 QPoint(int(std::ceil((r.right() + 1) * ratio)) - 1, int(std::ceil((r.bottom() + 1) * ratio)) - 1));
}

} // namespace

class TestNameBox : public QObject
{
    Q_OBJECT
    TimerFixture fixture;

private Q_SLOTS:
    void init() { TimerFixture::ClearStore(); }
    void cleanup()
    {
        fixture.Close();
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    void styleChangedWhileOpen_nameWholeOnItsLabelsBaseline_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        const auto row = [](const char *name, const char *first, const char *then) {
            QTest::newRow(name) << QString::fromLatin1(first) << QString::fromLatin1(then);
        };
        row("Fusion, then Adwaita: deeper padding", "Fusion", "Adwaita");
        row("Adwaita, then Fusion: its padding left behind", "Adwaita", "Fusion");
        row("Adwaita-HighContrast, then Windows", "Adwaita-HighContrast", "Windows");
        row("the same style made again", "Adwaita", "Adwaita");
    }
    void styleChangedWhileOpen_nameWholeOnItsLabelsBaseline()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        const QStringList styles = QStyleFactory::keys();
        for (const QString &style : {first, then})
            if (!styles.contains(style, Qt::CaseInsensitive))
                QSKIP(qPrintable(style + QStringLiteral(" is not installed")));

        QApplication::setStyle(first);
        QVERIFY(settings::WriteSetting(settings::EventNameSection, settings::EntryKey, Name));
        fixture.Open();
        QLineEdit *text1 = fixture.Text1();
        QCOMPARE(text1->text(), Name);
        QApplication::setStyle(then);

        const QImage client = text1->parentWidget()->grab().toImage();
        const double ratio = client.devicePixelRatio();
        const Ink box = InkOf(client, DeviceRect(text1->geometry(), ratio, 6));
        const Ink label = InkOf(client, DeviceRect(fixture.Child<QWidget>("Label3")->geometry(), ratio));

        QLineEdit bare(Name);
        // The box's font as inherited from the window, made the bare box's own.
        QFont font = text1->font();
        font.setResolveMask(QFont::AllPropertiesResolved);
        bare.setFont(font);
        bare.resize(bare.fontMetrics().horizontalAdvance(Name) + bare.sizeHint().width(), bare.sizeHint().height());
        const QImage image = bare.grab().toImage();
        const Ink whole = InkOf(image, DeviceRect(bare.rect(), image.devicePixelRatio(), 6));

        QVERIFY(whole.Height() > 0);
        QCOMPARE(box.Height(), whole.Height());
        QCOMPARE(box.baseline, label.baseline);
    }
};

TALLYVEX_TEST_MAIN(TestNameBox)
#include "tst_namebox.moc"
