/*
 * Runs a fixed-size window against the real window manager, and the style from
 * startup::CreateStyle against Qt's own style of the same name. The window is put into full
 * screen, maximized or both, and has to return to normal at its former size. The icon test asks
 * both styles for the same icon and compares sizes, pixmaps and painted pixels.
 */
#include "startup/StartSpeed.h"
#include "platform/Form.h"
#include "tests/support/IsolatedStore.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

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
        // The size is read after the window is shown and before its state changes, so it is the
        // one to come back to.
        const QSize size = form->size();
        form->setWindowState(state);
        // The window manager answers through events, so the state is polled until it settles; a
        // single check could run too early.
        QTRY_COMPARE(form->windowState(), Qt::WindowNoState);
        QCOMPARE(form->size(), size);
        Unload(*form);
    }

    // The icon made late is the style's own, at every size, state and
    // scale it is asked for.
    void deferredIcon_isTheStylesOwn_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::newRow("16, normal") << 16 << 1.0 << QIcon::Normal;
        QTest::newRow("32, disabled") << 32 << 1.0 << QIcon::Disabled;
        QTest::newRow("24 at 200 %, active") << 24 << 2.0 << QIcon::Active;
        QTest::newRow("13 at 150 %, selected") << 13 << 1.5 << QIcon::Selected;
        QTest::newRow("7 at 125 %") << 7 << 1.25 << QIcon::Normal;
        QTest::newRow("64 at 175 %") << 64 << 1.75 << QIcon::Normal;
    }
    void deferredIcon_isTheStylesOwn()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        QFETCH(QIcon::Mode, mode);
        const QString name = QApplication::style()->name();
        // Both styles are made from one name, so a difference in the icons can only come from
        // CreateStyle.
        const std::unique_ptr<QStyle> ours(startup::CreateStyle(name));
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
        QVERIFY(ours && plain);
        const auto which = QStyle::SP_ToolBarHorizontalExtensionButton;
        const QIcon late = ours->standardIcon(which);
        const QIcon own = plain->standardIcon(which);
        // Two null icons would pass the comparisons below.
        QVERIFY(!late.isNull());
        QCOMPARE(late.availableSizes(mode), own.availableSizes(mode));
        QCOMPARE(late.actualSize(QSize(size, size), mode), own.actualSize(QSize(size, size), mode));
        QCOMPARE(late.pixmap(QSize(size, size), scale, mode).toImage(), own.pixmap(QSize(size, size), scale, mode).toImage());
        const auto painted = [&](const QIcon &icon) {
            // One logical pixel stays free around the target rectangle, so paint spilling over its
            // edge shows up too. For size 13 at 1.5 the image is 19 by 15 logical pixels, rounded
            // to 29 by 23 real ones, and the rectangle is 17 by 13.
            QImage image(QSize(size + 6, size + 2) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            // A new QImage holds undefined pixels, which would make the comparison random where
            // the icon paints nothing.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            icon.paint(&painter, QRect(1, 1, size + 4, size), Qt::AlignCenter, mode);
            return image;
        };
        QCOMPARE(painted(late), painted(own));
        // Every other icon is untouched.
        QCOMPARE(ours->standardIcon(QStyle::SP_DialogOkButton).pixmap(size, mode).toImage(),
                 plain->standardIcon(QStyle::SP_DialogOkButton).pixmap(size, mode).toImage());
    }
};

TALLYVEX_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
