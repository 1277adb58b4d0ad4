#pragma once

// Every test program starts by moving HOME and XDG_CONFIG_HOME into a
// folder of its own, before anything can open the settings store. However
// the program is run (CTest, by hand, in a debugger), it cannot reach the
// user's real settings; the helper processes it starts inherit the folder.

#include <QDir>
#include <QTemporaryDir>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

#include <cstdio>
#include <cstdlib>

namespace testsupport {

class IsolatedStore
{
public:
    // root: where the temporary home goes (the fuzzer keeps it in memory).
    explicit IsolatedStore(const QString &root = QDir::tempPath())
        : m_home(root + QStringLiteral("/tallyvex-test-XXXXXX"))
    {
        if (!m_home.isValid()) {
            std::fprintf(stderr, "cannot create a temporary home folder: %s\n", qPrintable(m_home.errorString()));
            std::exit(1);
        }
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toLocal8Bit());
        // Windows of widget tests stay off any real screen unless asked.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QString Home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

} // namespace testsupport

// QTEST_MAIN and QTEST_GUILESS_MAIN, with the store isolated first; the test
// includes <QTest> itself.
#ifdef QT_WIDGETS_LIB
#define TALLYVEX_TEST_MAIN(TestObject)                                                                                 \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        const testsupport::IsolatedStore store;                                                                        \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
#endif

#define TALLYVEX_TEST_GUILESS_MAIN(TestObject)                                                                         \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        const testsupport::IsolatedStore store;                                                                        \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
