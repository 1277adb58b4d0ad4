/*
 * Checks what the startup code decides from a command line and from the display environment, by
 * running tables of inputs through ReadArguments and RunOnXWayland. Each row's text becomes an
 * argc and argv pair in CommandLine, whose Read hands the pair to ReadArguments and whose ForQt
 * then shows what is left of it. ReadArguments is looked at in both of its stages: before the
 * application object exists, and after Qt has taken its own options, when leftovers are refused.
 * No application object is built from a row; the expected text stands for what Qt would get.
 */
#include "startup/CommandLine.h"
#include "startup/DisplayPlatform.h"
#include "tests/support/IsolatedStore.h"

#include <QTest>

using namespace startup;

Q_DECLARE_METATYPE(startup::Action)

namespace {

// A command line as main() gets it: the words, then a null pointer.
struct CommandLine {
    // Words are split at spaces with no quoting, so a row cannot hold a word with a space in it.
    // An empty line still gives the program name, hence argc 1.
    explicit CommandLine(const QString &line)
    {
        for (const QString &word : (QStringLiteral("tallyvex ") + line).split(u' ', Qt::SkipEmptyParts))
            bytes << word.toLocal8Bit();
        // The pointers are taken in a second pass, when the list no longer grows. They point into
        // the byte arrays' own buffers, so bytes must live as long as argv is used.
        for (QByteArray &word : bytes)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The count comes from bytes because argv has one entry more, the null pointer: "-style
        // fusion" gives argc 3 and four entries in argv.
        argc = int(bytes.size());
    }
    Arguments Read(bool display, bool qtHasTaken = false)
    {
        return ReadArguments(argc, argv.data(), display, qtHasTaken);
    }
    // What the application object gets, joined by spaces.
    QString ForQt() const
    {
        QStringList kept;
        for (int i = 0; i < argc; ++i)
            kept << QString::fromLocal8Bit(argv[i]);
        return kept.join(u' ');
    }
    QList<QByteArray> bytes;
    std::vector<char *> argv;
    int argc = 0;
};

QString NoDisplayFor(const char *option)
{
    return QStringLiteral("no display for option '") + QLatin1String(option) +
        QStringLiteral("': DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset");
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The first look, before any application object: what is answered,
    // what goes on to Qt, what is taken out, and what is refused.
    void scan_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("forQt");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<QString>("problem");

        const QStringList none;
        const bool display = true, noDisplay = false;
        QTest::newRow("nothing: the desktop entry's command")
            << "" << display << Action::Run << "tallyvex" << none << "";
        // Qt says that it cannot open the display; there is no option to refuse.
        QTest::newRow("nothing, without a display") << "" << noDisplay << Action::Run << "tallyvex" << none << "";

        // For Help, Version and Refuse the forQt column stays empty and scan() does not compare
        // it; it has a meaning for Run alone.
        QTest::newRow("--help without a display") << "--help" << noDisplay << Action::Help << "" << none << "";
        QTest::newRow("-h") << "-h" << noDisplay << Action::Help << "" << none << "";
        QTest::newRow("one dash, like Qt's options") << "-help" << noDisplay << Action::Help << "" << none << "";
        QTest::newRow("--version without a display") << "--version" << noDisplay << Action::Version << "" << none << "";
        QTest::newRow("-v") << "-v" << display << Action::Version << "" << none << "";
        QTest::newRow("help wins over version") << "--version --help" << display << Action::Help << "" << none << "";
        QTest::newRow("help among Qt options")
            << "-platform offscreen --help" << noDisplay << Action::Help << "" << none << "";
        // Qt's options cannot be told from others before Qt has taken them.
        QTest::newRow("help whatever else is there")
            << "--bogus notes.txt -reverse --help" << noDisplay << Action::Help << "" << none << "";
        QTest::newRow("version with an ignored option")
            << "-reverse --version" << display << Action::Version << "" << none << "";
        // The two dashes end the options, so this --help asks for nothing. Both words stay in
        // argv, and the second look refuses --help as an argument, as whatQtLeft_data() shows.
        QTest::newRow("after --, --help is an argument, left for refusing")
            << "-- --help" << display << Action::Run << "tallyvex -- --help" << none << "";

        QTest::newRow("Qt options go on in both spellings")
            << "-style fusion --display :3 -stylesheet=a.qss --session 1a2b_3c" << display << Action::Run
            << "tallyvex -style fusion --display :3 -stylesheet=a.qss --session 1a2b_3c" << none << "";
        QTest::newRow("so does anything else, for refusing once Qt has taken its own")
            << "--bogus notes.txt" << display << Action::Run << "tallyvex --bogus notes.txt" << none << "";

        // Two words leave argv and come back as one entry of ignored, joined by a space: argc goes
        // from 5 to 3 and -platform moves up to index 1.
        QTest::newRow("the caption option is taken out with its value")
            << "-qwindowtitle Foo -platform xcb" << display << Action::Run << "tallyvex -platform xcb"
            << QStringList{QStringLiteral("-qwindowtitle Foo")} << "";
        QTest::newRow("its X11 spelling, with two dashes") << "--title Foo" << display << Action::Run << "tallyvex"
                                                           << QStringList{QStringLiteral("--title Foo")} << "";
        // Qt mirrors the layout, and main() puts it back.
        QTest::newRow("mirroring goes on to Qt, noted")
            << "-style fusion -reverse --reverse" << display << Action::Run
            << "tallyvex -style fusion -reverse --reverse"
            << QStringList{QStringLiteral("-reverse"), QStringLiteral("--reverse")} << "";
        // The word after -title is taken whatever it looks like. Were it read as an option,
        // ignored would hold -reverse as an entry of its own and argv would keep it.
        QTest::newRow("a value that looks like an option is the value")
            << "-title -reverse" << display << Action::Run << "tallyvex"
            << QStringList{QStringLiteral("-title -reverse")} << "";
        QTest::newRow("Qt reads no value after '=' there, so neither do we")
            << "-qwindowtitle=Foo" << display << Action::Run << "tallyvex -qwindowtitle=Foo" << none << "";
        QTest::newRow("caption option without its value") << "-style fusion -qwindowtitle" << display << Action::Refuse
                                                          << "" << none << "option '-qwindowtitle' needs a value";

        // With no display in the environment an option is otherwise refused, as in the rows
        // further down; naming a platform lifts that.
        QTest::newRow("the platform chosen makes the display")
            << "-platform offscreen" << noDisplay << Action::Run << "tallyvex -platform offscreen" << none << "";
        QTest::newRow("so does a display named") << "-style fusion --display :3" << noDisplay << Action::Run
                                                 << "tallyvex -style fusion --display :3" << none << "";
        QTest::newRow("two dashes choose the platform too")
            << "--platform wayland" << display << Action::Run << "tallyvex --platform wayland" << none << "";
        QTest::newRow("a platform theme is no platform")
            << "-platformtheme gtk3" << display << Action::Run << "tallyvex -platformtheme gtk3" << none << "";
        QTest::newRow("-platform without its value, which Qt would drop")
            << "-style fusion -platform" << display << Action::Refuse << "" << none
            << "option '-platform' needs a value";
        // The missing value is reported rather than the missing display, though both are true
        // here.
        QTest::newRow("-display without its value, even without a display")
            << "--display" << noDisplay << Action::Refuse << "" << none << "option '--display' needs a value";
        QTest::newRow("no display for a Qt option")
            << "-style fusion" << noDisplay << Action::Refuse << "" << none << NoDisplayFor("-style");
        QTest::newRow("nor for an unknown one")
            << "--bogus" << noDisplay << Action::Refuse << "" << none << NoDisplayFor("--bogus");
        // With a display this option would be noted in ignored; here the line is refused and the
        // list stays empty.
        QTest::newRow("nor for an ignored one")
            << "-reverse" << noDisplay << Action::Refuse << "" << none << NoDisplayFor("-reverse");
        // The argument comes first and is what gets named; -style, which would be refused for want
        // of a display, is not mentioned.
        QTest::newRow("an argument without a display") << "notes.txt -style fusion" << noDisplay << Action::Refuse << ""
                                                       << none << "unexpected argument 'notes.txt'";
        QTest::newRow("an argument after --")
            << "-- notes.txt" << noDisplay << Action::Refuse << "" << none << "unexpected argument 'notes.txt'";
        QTest::newRow("a lone -- is nothing") << "--" << noDisplay << Action::Run << "tallyvex --" << none << "";
    }
    void scan()
    {
        QFETCH(QString, arguments);
        QFETCH(bool, display);
        QFETCH(Action, action);
        QFETCH(QString, forQt);
        QFETCH(QStringList, ignored);
        QFETCH(QString, problem);

        CommandLine line(arguments);
        const Arguments read = line.Read(display);
        // The action is compared first: a failed QCOMPARE ends the function, and a wrong action
        // explains the differences that follow from it.
        QCOMPARE(read.action, action);
        QCOMPARE(read.problem, problem);
        if (action == Action::Run) {
            QCOMPARE(line.ForQt(), forQt);
            // Qt reads argv up to argc, and some of it up to the null pointer.
            QCOMPARE(line.argv[line.argc], nullptr);
        }
        QCOMPARE(read.ignored, ignored);
    }

    // Whether anything is left for the application object to refuse.
    void windowIsCertain_data()
    {
        // The rows add up to one rule: certain needs Action::Run, a display in the environment,
        // and no word left over that Qt or the second look could still object to.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("certain");

        QTest::newRow("nothing") << "" << true << true;
        // The first option stays in argv, as the mirroring row above shows, yet it does not count
        // against certainty; -qwindowtitle and its value are gone.
        QTest::newRow("only options taken out") << "-reverse -qwindowtitle Foo" << true << true;
        QTest::newRow("an option for Qt") << "-style fusion" << true << false;
        QTest::newRow("an unknown option") << "--bogus" << true << false;
        QTest::newRow("a lone --") << "--" << true << false;
        QTest::newRow("answered") << "--version" << true << false;
        QTest::newRow("refused") << "-qwindowtitle" << true << false;
        // Qt ends the start for want of a display before any window.
        QTest::newRow("nothing, no display") << "" << false << false;
        QTest::newRow("a display named, none in the environment") << "-display :0" << false << false;
    }
    void windowIsCertain()
    {
        QFETCH(QString, arguments);
        QFETCH(bool, display);
        QFETCH(bool, certain);
        QCOMPARE(CommandLine(arguments).Read(display).windowCertain, certain);
    }

    // What the application object leaves once it has taken its own.
    void whatQtLeft_data()
    {
        // There is no column for the action because it follows from problem: an empty text means
        // Run and any other means Refuse.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("problem");

        QTest::newRow("nothing") << ""
                                 << "";
        QTest::newRow("a lone --") << "--"
                                   << "";
        QTest::newRow("unknown long option") << "--bogus"
                                             << "unknown option '--bogus'";
        QTest::newRow("unknown single-dash word is one option") << "-bogus"
                                                                << "unknown option '-bogus'";
        QTest::newRow("unknown option with a value") << "--bogus=3"
                                                     << "unknown option '--bogus=3'";
        // The first fault ends the matter: neither fixed, which could be a value or an argument,
        // nor --bogus appears in the message.
        QTest::newRow("the first of several") << "-fn fixed --bogus"
                                              << "unknown option '-fn'";
        QTest::newRow("an argument") << "notes.txt"
                                     << "unexpected argument 'notes.txt'";
        QTest::newRow("a lone dash is an argument") << "-"
                                                    << "unexpected argument '-'";
        QTest::newRow("after --, an option is an argument") << "-- --help"
                                                            << "unexpected argument '--help'";
    }
    void whatQtLeft()
    {
        QFETCH(QString, left);
        QFETCH(QString, problem);
        // The second true is qtHasTaken: an option still there was not one of Qt's, so it is
        // unknown. The display counts as present, since without one Qt would have ended the start
        // before this look.
        const Arguments read = CommandLine(left).Read(true, true);
        QCOMPARE(read.action, problem.isEmpty() ? Action::Run : Action::Refuse);
        QCOMPARE(read.problem, problem);
    }

    void runOnXWayland_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("qpa");
        QTest::addColumn<bool>("xwayland");

        const QByteArray none;
        // This is all that is needed: a sign of Wayland, an X display to go to, and no platform
        // chosen by the user.
        QTest::newRow("wayland with xwayland") << QByteArray("wayland-0") << none << QByteArray(":0") << none << true;
        QTest::newRow("wayland only") << QByteArray("wayland-0") << none << none << none << false;
        QTest::newRow("x11 only") << none << none << QByteArray(":0") << none << false;
        QTest::newRow("nothing") << none << none << none << none << false;
        // Differs from the first row in qpa alone: a platform set by the user turns the answer to
        // false.
        QTest::newRow("user's variable") << QByteArray("wayland-0") << none << QByteArray(":0") << QByteArray("wayland")
                                         << false;
        // The session type is enough by itself, without a socket name.
        QTest::newRow("a wayland session whose socket is not named")
            << none << QByteArray("wayland") << QByteArray(":0") << none << true;
        QTest::newRow("a wayland session without xwayland") << none << QByteArray("wayland") << none << none << false;
        QTest::newRow("an x11 session") << none << QByteArray("x11") << QByteArray(":0") << none << false;
        QTest::newRow("a wayland session, user's variable")
            << none << QByteArray("wayland") << QByteArray(":0") << QByteArray("wayland") << false;
    }
    void runOnXWayland()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, session);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, qpa);
        QFETCH(bool, xwayland);
        QCOMPARE(RunOnXWayland(wayland, session, display, qpa), xwayland);
    }
};

// Expands to main(), which isolates the settings store first and then makes a QCoreApplication, so
// the test needs no display. That object gets the test runner's own arguments, not those of the
// rows.
TALLYVEX_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
