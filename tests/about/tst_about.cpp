/*
 * Tests the About window on two levels: the arithmetic that places it and its labels and builds
 * its version texts, fed from tables, and the live window, opened through the timer window's own
 * click handler. The live tests find the window among Qt's top-level widgets by object name, then
 * drive it by mouse, keys and activation. They share one fixture, so the store is cleared before,
 * and the windows closed after, each test function and table row. The layout functions work in
 * twips, 15 to a pixel.
 */
#include "about/AboutLayout.h"
#include "startup/ParentForm.h"
#include "startup/UnloadAllForms.h"
#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"

#include <QPushButton>

using namespace about;

class TestAbout : public QObject
{
    Q_OBJECT
    TimerFixture fixture;

    static platform::Form *About()
    {
        // The name is tested first, so the cast is reached only for a window called AboutFrm.
        // IsLoaded() leaves out one already unloaded whose widget still waits for its deferred
        // deletion.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("AboutFrm") && static_cast<platform::Form *>(w)->IsLoaded())
                return static_cast<platform::Form *>(w);
        return nullptr;
    }
    static int AboutWindows()
    {
        // Counts on past the first match, so a second copy would show; each condition that holds
        // adds 1.
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->objectName() == QStringLiteral("AboutFrm") && static_cast<platform::Form *>(w)->IsLoaded();
        return n;
    }
    // Needs About to be open and to have a label of that name, as neither lookup is tested for
    // null; callers verify About() first.
    static QString Text(const char *name) { return About()->findChild<QLabel *>(QLatin1String(name))->text(); }

private Q_SLOTS:
    void centredOver_data()
    {
        QTest::addColumn<QRect>("parent");
        QTest::addColumn<QSize>("own");
        QTest::addColumn<QPoint>("origin");
        // The sizes are halved in whole numbers: x is 3000 + 1875 - 2902 = 1973 and y is 2000 +
        // 1282 - 2527 = 755.
        QTest::newRow("even sizes") << QRect(3000, 2000, 3750, 2565) << QSize(5805, 5055) << QPoint(1973, 755);
        QTest::newRow("odd sizes halve down") << QRect(0, 0, 3855, 3001) << QSize(1001, 999) << QPoint(1427, 1001);
        QTest::newRow("near the left edge") << QRect(0, 0, 3750, 2565) << QSize(5805, 5055) << QPoint(-1027, -1245);
        QTest::newRow("parent partly off screen")
            << QRect(-2000, -300, 3750, 2565) << QSize(5805, 5055) << QPoint(-3027, -1545);
        // Only the sizes are halved, not the negative origin: -3855 + 1927 - 7 = -1935.
        QTest::newRow("odd negative parent") << QRect(-3855, 15, 3855, 15) << QSize(15, 15) << QPoint(-1935, 15);
        // The result does not fit a signed 16-bit number: 40000 + 1875 - 2902 = 38973.
        QTest::newRow("past 32767 twips") << QRect(40000, 0, 3750, 2565) << QSize(5805, 5055) << QPoint(38973, -1245);
    }
    void centredOver()
    {
        QFETCH(QRect, parent);
        QFETCH(QSize, own);
        QFETCH(QPoint, origin);
        QCOMPARE(CentredOver(parent.x(), parent.y(), parent.width(), parent.height(), own.width(), own.height()),
                 origin);
    }

    void layOut_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("copyright");
        QTest::addColumn<int>("compatibility");
        QTest::addColumn<QList<int>>("lefts"); // panel title version compat description copyright warning ok x1 x2
        // Each half is cut to a whole number before the subtraction: the title's left is 2010 -
        // 1927 = 83, where half the difference of 165 would give 82. Title, version and
        // compatibility are centred in the panel's 4020, the other texts and OK in the window; the
        // line keeps 300 clear at both ends.
        QTest::newRow("no frame") << 5775 << 855 << 3690
                                  << QList<int>{877, 83, 68, 165, 652, 2460, 270, 2497, 300, 5475};
        // A window 30 twips wider moves what is centred in it by 15 (the panel from 877 to 892),
        // while title and version keep their place in the panel.
        QTest::newRow("one-pixel frame") << 5805 << 3000 << 3451
                                         << QList<int>{892, 83, 68, 285, 667, 1402, 285, 2512, 300, 5505};
    }
    void layOut()
    {
        QFETCH(int, window);
        QFETCH(int, copyright);
        QFETCH(int, compatibility);
        QFETCH(QList<int>, lefts);
        const AboutLefts l = LayOut({window, 4020, 3855, 3885, compatibility, 4470, copyright, 5235, 780});
        QCOMPARE((QList<int>{l.panel, l.title, l.version, l.compatibility, l.description, l.copyright, l.warning, l.ok,
                             l.lineX1, l.lineX2}),
                 lefts);
    }

    void versionTexts_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("revisionText");
        // The numbers are printed without leading zeros, so minor 1 gives "1.1", not "1.01".
        QTest::newRow("1.01.0002") << 1 << 1 << 2 << "Tallyvex   1.1"
                                   << "( Revision 2 )";
        QTest::newRow("minor 5, revision 0") << 1 << 5 << 0 << "Tallyvex   1.5"
                                             << "( Revision 0 )";
        QTest::newRow("wide numbers") << 12 << 30 << 1234 << "Tallyvex   12.30"
                                      << "( Revision 1234 )";
    }
    void versionTexts()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, title);
        QFETCH(QString, revisionText);
        QCOMPARE(TitleText(QStringLiteral("Tallyvex"), major, minor), title);
        QCOMPARE(RevisionText(revision), revisionText);
    }

    void init() { TimerFixture::ClearStore(); }
    // Qt Test runs this after a failed test too, so no window is left for the next one to find.
    void cleanup() { fixture.Close(); }

    void about_showsItsTexts()
    {
        fixture.Open().ShowAboutForm_Click();
        platform::Form *about = About();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QStringLiteral("About"));
        // 385 pixels are 5775 twips, the window width of the "no frame" row above.
        QCOMPARE(about->findChild<QWidget *>(QStringLiteral("client"))->size(), QSize(385, 316));
        QCOMPARE(about->palette().color(QPalette::Window), QColor(192, 192, 192));
        // A close button (Qt adds the system menu to it), so window
        // managers offer no minimize or maximize.
        QCOMPARE(about->windowFlags() &
                     (Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                      Qt::WindowCloseButtonHint),
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        QCOMPARE(Text("Title"), QStringLiteral("Tallyvex   1.1"));
        QCOMPARE(Text("VersionLbl"), QStringLiteral("( Revision 2 )"));
        QCOMPARE(Text("Compatibility"), QStringLiteral("  For Microsoft  Windows 3.1, 3.11, NT and 95  "));
        QVERIFY(!Text("Description").isEmpty());
        QVERIFY(Text("CopyRight").startsWith(QStringLiteral("Copyright")));
        const QString warning = Text("Warning");
        // Length and first word together notice a changed or shortened text without the whole of
        // it being repeated here.
        QCOMPARE(warning.size(), 292);
        QVERIFY(warning.startsWith(QStringLiteral("Warning")));
        QVERIFY(about->findChild<QLabel *>(QStringLiteral("Warning"))->wordWrap());
        const auto *ok = about->findChild<QPushButton *>(QStringLiteral("OK"));
        // Not the window's default button (keys() presses its keys).
        QVERIFY(!ok->isDefault());

        // Self-sizing labels are centred at their final width.
        const QWidget *copyright = about->findChild<QLabel *>(QStringLiteral("CopyRight"));
        // WidthTw() is in twips and the label's geometry in pixels, hence the factor 15. The 15
        // twips allowed are the one pixel that rounding to whole pixels can cost.
        const int axis = about->WidthTw() / 2;
        QVERIFY(qAbs(copyright->x() * 15 + copyright->width() * 15 / 2 - axis) <= 15);
    }

    void aboutTwice_leavesOneWindow_okUnloads()
    {
        timer::TimerFrm &form = fixture.Open();
        form.ShowAboutForm_Click();
        // The QPointer turns null once the widget is destroyed, which tells a deleted window from
        // a merely hidden one.
        QPointer<platform::Form> first = About();
        form.ShowAboutForm_Click();
        QCOMPARE(AboutWindows(), 1);
        QCOMPARE(About(), first.data());
        QCOMPARE(platform::LoadedFormCount(), 2);

        QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(platform::LoadedFormCount(), 1);
        // The unload takes the window off the list at once but leaves the widget to a deferred
        // deletion. No event loop runs here to carry that out, so it is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        form.ShowAboutForm_Click();
        QVERIFY(About());
        QCOMPARE(Text("Title"), QStringLiteral("Tallyvex   1.1"));
    }

    // The panel has the focus first, then OK. Enter and Esc are no keys of
    // the window: only OK, once it has the focus, takes Enter, as a focused
    // button does.
    void keys_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        // The number of About windows still open after the key: 1 if it did nothing, 0 if it
        // pressed OK.
        QTest::addColumn<int>("left");
        QTest::newRow("Return on the panel") << 0 << int(Qt::Key_Return) << 1;
        QTest::newRow("Enter on the panel") << 0 << int(Qt::Key_Enter) << 1;
        QTest::newRow("Esc on the panel") << 0 << int(Qt::Key_Escape) << 1;
        QTest::newRow("Esc on OK") << 1 << int(Qt::Key_Escape) << 1;
        QTest::newRow("Return on OK") << 1 << int(Qt::Key_Return) << 0;
        QTest::newRow("Enter on OK") << 1 << int(Qt::Key_Enter) << 0;
        QTest::newRow("Space on OK") << 1 << int(Qt::Key_Space) << 0;
        QTest::newRow("Return on the panel, round again") << 2 << int(Qt::Key_Return) << 1;
    }
    void keys()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(int, left);
        fixture.Open().ShowAboutForm_Click();
        // The application has a focus widget only while one of its windows is active, so the keys
        // must wait for this.
        QVERIFY(QTest::qWaitForWindowActive(About()));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SSPanel1"));
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab goes round two stops, so an odd count ends on OK and an even one back on the panel.
        QCOMPARE(QApplication::focusWidget()->objectName(),
                 tabs % 2 ? QStringLiteral("OK") : QStringLiteral("SSPanel1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(AboutWindows(), left);
        // Closed, it hands the keyboard back to the timer window.
        if (!left)
            QVERIFY(QTest::qWaitForWindowActive(fixture.form));
    }

    // With nothing to centre over, activation leaves the window where it is
    // and the handler carries on.
    void activateWithoutParent_staysPut()
    {
        timer::TimerFrm &form = fixture.Open();
        form.ShowAboutForm_Click();
        platform::Form *about = About();
        // Puts the window at a spot of the test's own choosing, so that a move made on activation
        // would show.
        about->move(40, 50);
        const QPoint where = about->pos();
        startup::ParentForm = nullptr;
        // About has to lose the activation first; otherwise the next click would bring no new one
        // to test.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ShowAboutForm_Click();
        QVERIFY(QTest::qWaitForWindowActive(about));
        QCOMPARE(about->pos(), where);
        // The pointer is shared by the whole program, so it is put back before cleanup() closes
        // the windows.
        startup::ParentForm = &form;
    }

    void closingTheTimerWindow_unloadsBoth()
    {
        timer::TimerFrm &form = fixture.Open();
        form.ShowAboutForm_Click();
        QCOMPARE(platform::LoadedFormCount(), 2);
        // Only the timer window is asked to close; About has to go with it, in the same call.
        QVERIFY(form.close());
        QCOMPARE(platform::LoadedFormCount(), 0);
        QCOMPARE(AboutWindows(), 0);
        QCOMPARE(TimerFixture::Stored(settings::InstancesSection), QStringLiteral("0"));
    }
};

// The class is defined in a .cpp file, so the meta-object code moc makes for it has to be included
// below.
TALLYVEX_TEST_MAIN(TestAbout)
#include "tst_about.moc"
