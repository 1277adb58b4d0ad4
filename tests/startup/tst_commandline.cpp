#include "startup/CommandLine.h"
#include "tests/support/IsolatedStore.h"

#include <QTest>

using namespace startup;

Q_DECLARE_METATYPE(startup::Action)

namespace {

QStringList Words(const char *line)
{
    QStringList words = QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
    words.prepend(QStringLiteral("tallyvex"));
    return words;
}

// The arguments the application object would get, joined by spaces.
QString ForQt(const QStringList &arguments, const CommandLine &line)
{
    QStringList kept;
    for (int position : line.forQt)
        kept << arguments.at(position);
    return kept.join(u' ');
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("forQt");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<QString>("problem");

        const QStringList none;
        QTest::newRow("nothing: the desktop entry's command") << "" << Action::Run << "tallyvex" << none << "";
        QTest::newRow("--help") << "--help" << Action::Help << "" << none << "";
        QTest::newRow("-h") << "-h" << Action::Help << "" << none << "";
        QTest::newRow("one dash, like Qt's options") << "-help" << Action::Help << "" << none << "";
        QTest::newRow("--version") << "--version" << Action::Version << "" << none << "";
        QTest::newRow("-v") << "-v" << Action::Version << "" << none << "";
        QTest::newRow("help wins over version") << "--version --help" << Action::Help << "" << none << "";
        QTest::newRow("help among Qt options") << "-platform offscreen --help" << Action::Help << "" << none << "";

        QTest::newRow("Qt option with its value")
            << "-platform offscreen" << Action::Run << "tallyvex -platform offscreen" << none << "";
        QTest::newRow("Qt option with two dashes")
            << "--display :3" << Action::Run << "tallyvex --display :3" << none << "";
        QTest::newRow("value after '='") << "-style=fusion -stylesheet=a.qss" << Action::Run
                                         << "tallyvex -style=fusion -stylesheet=a.qss" << none << "";
        QTest::newRow("value after '=' with two dashes")
            << "--qmljsdebugger=port:1234" << Action::Run << "tallyvex --qmljsdebugger=port:1234" << none << "";
        QTest::newRow("switches and X11 options in a row")
            << "-nograb -widgetcount -name clock -visual 0x21 -geometry 200x100+5+5" << Action::Run
            << "tallyvex -nograb -widgetcount -name clock -visual 0x21 -geometry 200x100+5+5" << none << "";
        QTest::newRow("a value that looks like an option is still the value")
            << "-platformtheme --help" << Action::Run << "tallyvex -platformtheme --help" << none << "";

        QTest::newRow("the caption option is ignored with its value")
            << "-qwindowtitle Foo -platform xcb" << Action::Run << "tallyvex -platform xcb"
            << QStringList{QStringLiteral("-qwindowtitle Foo")} << "";
        QTest::newRow("its X11 spelling too")
            << "--title Foo" << Action::Run << "tallyvex" << QStringList{QStringLiteral("--title Foo")} << "";
        QTest::newRow("mirroring is ignored") << "-reverse -style fusion" << Action::Run << "tallyvex -style fusion"
                                              << QStringList{QStringLiteral("-reverse")} << "";
        QTest::newRow("ignored with --version still answers")
            << "-reverse --version" << Action::Version << "" << QStringList{QStringLiteral("-reverse")} << "";

        QTest::newRow("unknown long option") << "--bogus" << Action::Refuse << "" << none << "unknown option '--bogus'";
        QTest::newRow("unknown single-dash word is one option")
            << "-bogus" << Action::Refuse << "" << none << "unknown option '-bogus'";
        QTest::newRow("unknown option with a value")
            << "--bogus=3" << Action::Refuse << "" << none << "unknown option '--bogus=3'";
        QTest::newRow("unknown beats help")
            << "--help --bogus" << Action::Refuse << "" << none << "unknown option '--bogus'";
        QTest::newRow("Qt 4's X11 font option is gone")
            << "-fn fixed" << Action::Refuse << "" << none << "unknown option '-fn'";
        QTest::newRow("Qt's option with a value Qt does not read after '='")
            << "-platform=xcb" << Action::Refuse << "" << none << "unknown option '-platform=xcb'";
        QTest::newRow("the program takes no argument")
            << "notes.txt" << Action::Refuse << "" << none << "unexpected argument 'notes.txt'";
        QTest::newRow("not after -- either")
            << "-- --help" << Action::Refuse << "" << none << "unexpected argument '--help'";
        QTest::newRow("a lone -- is nothing") << "--" << Action::Run << "tallyvex" << none << "";
        QTest::newRow("Qt option without its value")
            << "-style fusion -platform" << Action::Refuse << "" << none << "option '-platform' needs a value";
        QTest::newRow("ignored option without its value")
            << "-qwindowtitle" << Action::Refuse << "" << none << "option '-qwindowtitle' needs a value";
        QTest::newRow("our option with a value")
            << "--version=2" << Action::Refuse << "" << none << "Unexpected value after '--version'.";
    }
    void parse()
    {
        QFETCH(QString, arguments);
        QFETCH(Action, action);
        QFETCH(QString, forQt);
        QFETCH(QStringList, ignored);
        QFETCH(QString, problem);

        const QStringList words = Words(arguments.toUtf8().constData());
        const CommandLine line = ParseCommandLine(words);
        QCOMPARE(line.action, action);
        QCOMPARE(line.problem, problem);
        if (action == Action::Run)
            QCOMPARE(ForQt(words, line), forQt);
        QCOMPARE(line.ignored, ignored);
    }

    void everyOptionOfQtIsFoundInBothSpellings()
    {
        for (const QtOption &option : QtOptions()) {
            const QString name = QLatin1String(option.name);
            QCOMPARE(FindQtOption(name), &option);
            QCOMPARE(FindQtOption(u'-' + name), &option);
            QCOMPARE(FindQtOption(name + QStringLiteral("=x")), option.valueAfterEqual ? &option : nullptr);
        }
        QCOMPARE(FindQtOption(QStringLiteral("-")), nullptr);
        QCOMPARE(FindQtOption(QStringLiteral("platform")), nullptr);
        QCOMPARE(FindQtOption(QStringLiteral("---platform")), nullptr);
    }

    void qtArgvEndsInNull()
    {
        char program[] = "tallyvex", title[] = "-qwindowtitle", foo[] = "Foo", platform[] = "-platform", xcb[] = "xcb";
        char *argv[] = {program, title, foo, platform, xcb, nullptr};
        const CommandLine line = ParseCommandLine(ArgumentList(5, argv));
        const std::vector<char *> kept = QtArgv(line, argv);
        QCOMPARE(kept.size(), std::size_t(4));
        QCOMPARE(kept[0], program);
        QCOMPARE(kept[1], platform);
        QCOMPARE(kept[2], xcb);
        QCOMPARE(kept[3], nullptr);
    }
};

TALLYVEX_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
