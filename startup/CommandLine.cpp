#include "startup/CommandLine.h"

#include "resources/VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace startup {

// Not addHelpOption(): its --help-all would list the options of the
// QCoreApplication that answers, which knows none of the display's.
static void AddOptions(QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({{u"h"_s, u"help"_s}, u"Show this help and exit."_s});
    parser.addOption({{u"v"_s, u"version"_s}, u"Show the name and version and exit."_s});
    parser.setApplicationDescription(
        QLatin1StringView(versioninfo::Comments) +
        u"\n\nQt's own options (-platform, -display, -style, -session, ...) go on to Qt;\n"
        "-qwindowtitle, -title and -reverse are ignored: the title and layout are fixed."_s);
}

Arguments ReadArguments(int &argc, char **argv, bool display, bool qtHasTaken)
{
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    AddOptions(parser);
    parser.parse(words); // Qt's options are unknown to it, which hides none of ours
    if (parser.isSet(u"help"_s) || parser.isSet(u"version"_s))
        return {parser.isSet(u"help"_s) ? Action::Help : Action::Version};
    Arguments read{.windowCertain = display}; // a display named on the line is no ignored option
    char **kept = argv + (argc > 0);
    for (int i = 1, width = 1; i < argc; i += width) {
        const QString word = words[i].startsWith("--"_L1) ? words[i].mid(1) : words[i]; // as Qt reads it
        const bool title = word == "-qwindowtitle"_L1 || word == "-title"_L1;
        const bool named = word == "-platform"_L1 || word == "-display"_L1;
        width = title || named ? 2 : 1; // Qt takes whatever comes next as the value
        if (i + width > argc) // Qt would drop the option
            return {Action::Refuse, u"option '%1' needs a value"_s.arg(words[i])};
        // Qt sets a title over the caption at the first show; main() undoes -reverse.
        if (title || word == "-reverse"_L1)
            read.ignored << words.mid(i, width).join(u' ');
        else
            read.windowCertain = false;
        if (!title)
            kept = std::copy(argv + i, argv + i + width, kept);
        display = display || named;
    }
    // Nobody else takes what is left once Qt has, and without a display Qt would abort.
    const qsizetype first = words.value(1) == "--"_L1 ? 2 : 1; // any word after -- is an argument
    if ((!display || qtHasTaken) && first < words.size()) {
        QString problem = u"unexpected argument '%1'"_s;
        if (first == 1 && words[1].startsWith(u'-') && words[1] != "-"_L1)
            problem = display ? u"unknown option '%1'"_s
                              : u"no display for option '%1': DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset"_s;
        return {Action::Refuse, problem.arg(words[first])};
    }
    *kept = nullptr;
    argc = int(kept - argv);
    return read;
}

int Answer(const Arguments &arguments, int argc, char **argv)
{
    // A launcher may pass an empty name: the line still says whose it is.
    const char *program = argc > 0 && argv[0][0] ? argv[0] : "tallyvex";
    for (const QString &option : arguments.ignored)
        std::fprintf(stderr, "%s: ignoring '%s': the title and the layout are fixed\n", program, qPrintable(option));
    if (arguments.action == Action::Refuse)
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(arguments.problem));
    if (arguments.action == Action::Version)
        std::fputs(TALLYVEX_VERSION "\n", stdout);
    if (arguments.action == Action::Help) {
        const QCoreApplication core(argc, argv); // names the program in the help, and needs no display
        QCommandLineParser parser;
        AddOptions(parser);
        std::fputs(qPrintable(parser.helpText()), stdout);
    }
    // An answer lost on a full disk or a closed pipe is a failure, said as one.
    if ((arguments.action == Action::Version || arguments.action == Action::Help) &&
        (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        std::fprintf(stderr, "%s: cannot write the %s: %s\n", program,
                     arguments.action == Action::Help ? "help" : "version", std::strerror(errno));
        return 1;
    }
    return arguments.action == Action::Refuse ? 2 : 0;
}

} // namespace startup
