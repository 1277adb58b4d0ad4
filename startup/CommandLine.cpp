#include "startup/CommandLine.h"

#include "resources/VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace startup {

// Not addHelpOption(): its --help-all would list the options of the
// QCoreApplication that answers, which knows none of the display's.
struct Parser : QCommandLineParser {
    const QCommandLineOption help{{u"h"_s, u"help"_s}, u"Show this help and exit."_s};
    const QCommandLineOption version{{u"v"_s, u"version"_s}, u"Show the name and version and exit."_s};
    Parser() { setSingleDashWordOptionMode(ParseAsLongOptions), addOption(help), addOption(version); }
};

Arguments ReadArguments(int &argc, char **argv, bool display, bool qtHasTaken)
{
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    Parser parser;
    parser.parse(words); // Qt's options are unknown to it, which hides none of ours
    if (parser.isSet(parser.help) || parser.isSet(parser.version))
        return {parser.isSet(parser.help) ? Action::Help : Action::Version};
    Arguments read;
    char **kept = argv + (argc > 0);
    for (int i = 1, width = 1; i < argc; i += width) {
        const QString word = words[i].startsWith("--"_L1) ? words[i].mid(1) : words[i]; // as Qt reads it
        const bool title = word == "-qwindowtitle"_L1 || word == "-title"_L1, reverse = word == "-reverse"_L1;
        const bool named = word == "-platform"_L1 || word == "-display"_L1;
        width = title || named ? 2 : 1; // Qt takes whatever comes next as the value
        if (i + width > argc) // Qt would drop the option
            return {Action::Refuse, u"option '%1' needs a value"_s.arg(words[i])};
        if (title || reverse) // Qt sets a title over the caption at the first show; main() undoes -reverse
            read.ignored << words.mid(i, width).join(u' ');
        if (!title)
            kept = std::copy(argv + i, argv + i + width, kept);
        read.certain = read.certain && (title || reverse);
        read.platformChosen = read.platformChosen || word == "-platform"_L1;
        display = display || named;
    }
    const qsizetype first = words.value(1) == "--"_L1 ? 2 : 1; // any word after -- is an argument
    if ((!display || qtHasTaken) && first < words.size()) { // no one else takes it: Qt has, or would abort
        const bool option = first == 1 && words[1].startsWith(u'-') && words[1] != "-"_L1;
        const QString unknown = display
            ? u"unknown option '%1'"_s
            : u"no display for option '%1': DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset"_s;
        return {Action::Refuse, (option ? unknown : u"unexpected argument '%1'"_s).arg(words[first])};
    }
    *kept = nullptr;
    argc = int(kept - argv);
    read.certain = read.certain && display;
    return read;
}

int Answer(const Arguments &arguments, int argc, char **argv)
{
    const QString program = QString::fromLocal8Bit(argc > 0 ? argv[0] : "tallyvex");
    if (arguments.action == Action::Refuse)
        return std::fputs(qPrintable(program + u": "_s + arguments.problem + u'\n'), stderr), 2;
    for (const QString &option : arguments.ignored)
        std::fputs(qPrintable(program + u": ignoring '%1': the title and the layout are fixed\n"_s.arg(option)),
                   stderr);
    if (arguments.action == Action::Run)
        return 0;
    const QCoreApplication core(argc, argv); // names the program in the help, and needs no display
    Parser parser;
    parser.setApplicationDescription(
        QLatin1StringView(versioninfo::Comments) +
        u"\n\nQt's own options (-platform, -display, -style, -session, ...) go on to Qt;\n"
        "-qwindowtitle, -title and -reverse are ignored: the title and layout are fixed."_s);
    std::fputs(arguments.action == Action::Help ? qPrintable(parser.helpText()) : TALLYVEX_VERSION "\n", stdout);
    return 0;
}

} // namespace startup
