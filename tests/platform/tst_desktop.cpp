#include "platform/Form.h"
#include "tests/support/IsolatedStore.h"

#include <QTest>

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
};

TALLYVEX_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
