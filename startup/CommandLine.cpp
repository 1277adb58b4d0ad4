#include "startup/CommandLine.h"

#include "resources/VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace startup {

namespace {

// Qt would take these too, and they would break the window: the caption
// is the program's own, and the layout is fixed left to right.
struct IgnoredOption {
    const char *name;
    bool takesValue;
};
constexpr IgnoredOption Ignored[] = {{"qwindowtitle", true}, {"title", true}, {"reverse", false}};

// Qt spells its options with one dash or two.
bool IsOption(const QString &argument, const char *name)
{
    const qsizetype dashes = argument.startsWith(QLatin1String("--")) ? 2 : argument.startsWith(u'-') ? 1 : 0;
    return dashes > 0 && QStringView(argument).mid(dashes) == QLatin1String(name);
}

const IgnoredOption *FindIgnored(const QString &argument)
{
    for (const IgnoredOption &option : Ignored) {
        if (IsOption(argument, option.name))
            return &option;
    }
    return nullptr;
}

bool IsPositional(const QString &argument)
{
    return argument == QLatin1String("-") || !argument.startsWith(u'-');
}

QString Quoted(const QString &text)
{
    return u'\'' + text + u'\'';
}

struct OurOptions {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the name and version and exit.")};
};

// Not addHelpOption(): the --help-all it brings lists the options of the
// application object that answers, and the one that answers without a
// display is a QCoreApplication, which knows none of the display options.
void Prepare(QCommandLineParser &parser, const OurOptions &ours)
{
    // "-help" is "--help", as for Qt's own options, and "-bogus" is one
    // unknown option rather than five unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(ours.help);
    parser.addOption(ours.version);
}

QString Description()
{
    return QLatin1String(versioninfo::Comments) +
        QStringLiteral("\n\nThe options every Qt program takes to choose and tune its display are passed\n"
                       "on to Qt, among them -platform, -display, -style and -qwindowgeometry. These\n"
                       "are ignored, as the title and the left-to-right layout are fixed:\n"
                       "-qwindowtitle, -title, -reverse.");
}

// The argument as typed that the parser reported as unknown by its bare name.
QString TypedUnknown(const QStringList &arguments, const QString &name)
{
    for (const QString &argument : arguments) {
        QString bare = argument;
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        if (bare == name || bare.startsWith(name + u'='))
            return argument;
    }
    return name;
}

Arguments Refused(const QString &problem)
{
    Arguments refused;
    refused.action = Action::Refuse;
    refused.problem = problem;
    return refused;
}

Arguments ValueMissing(const QString &option)
{
    return Refused(QStringLiteral("option ") + Quoted(option) + QStringLiteral(" needs a value"));
}

// Without a display there is no application object to tell Qt's options
// from anything else, so whatever is on the command line is refused here,
// rather than left for Qt to abort on.
std::optional<QString> ProblemWithoutDisplay(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            continue;
        if (IsPositional(argument))
            return QStringLiteral("unexpected argument ") + Quoted(argument);
        return QStringLiteral("no display for option ") + Quoted(argument) +
            QStringLiteral(": DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset");
    }
    return std::nullopt;
}

void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

QString ProgramName(const QStringList &arguments)
{
    return arguments.isEmpty() ? QStringLiteral("tallyvex") : arguments.first();
}

QStringList ArgumentList(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

Arguments ScanArguments(const QStringList &arguments, bool displayInEnvironment)
{
    Arguments scan;
    if (arguments.isEmpty())
        return scan;

    // Qt's options are unknown to the parser here, and their values look
    // like arguments; neither matters for finding ours.
    QCommandLineParser parser;
    const OurOptions ours;
    Prepare(parser, ours);
    parser.parse(arguments);
    if (parser.isSet(ours.help) || parser.isSet(ours.version)) {
        scan.action = parser.isSet(ours.help) ? Action::Help : Action::Version;
        return scan;
    }

    bool displayOnCommandLine = false;
    scan.forQt.push_back(0);
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const bool valueFollows = i + 1 < arguments.size();
        if (const IgnoredOption *option = FindIgnored(argument)) {
            if (!option->takesValue) {
                scan.ignored << argument;
                continue;
            }
            if (!valueFollows)
                return ValueMissing(argument);
            scan.ignored << argument + u' ' + arguments.at(++i);
            continue;
        }
        scan.forQt.push_back(i);
        const bool platform = IsOption(argument, "platform");
        if (platform || IsOption(argument, "display")) {
            // Qt would drop a last -platform without a word and open the
            // window on the platform it was not asked for.
            if (!valueFollows)
                return ValueMissing(argument);
            // Qt takes the next argument as the value whatever it looks like.
            scan.platformChosen = scan.platformChosen || platform;
            displayOnCommandLine = true;
            scan.forQt.push_back(++i);
        }
    }
    scan.displayNamed = displayInEnvironment || displayOnCommandLine;
    if (!scan.displayNamed) {
        if (const std::optional<QString> problem = ProblemWithoutDisplay(arguments))
            return Refused(*problem);
    }
    return scan;
}

Arguments ScanArguments(int argc, char **argv)
{
    const bool displayInEnvironment = !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    return ScanArguments(ArgumentList(argc, argv), displayInEnvironment);
}

std::vector<char *> QtArgv(const Arguments &arguments, char **argv)
{
    std::vector<char *> kept;
    kept.reserve(arguments.forQt.size() + 1);
    for (int position : arguments.forQt)
        kept.push_back(argv[position]);
    kept.push_back(nullptr);
    return kept;
}

std::optional<int> AnswerWithoutWindow(const Arguments &arguments, int argc, char **argv)
{
    switch (arguments.action) {
    case Action::Run:
        return std::nullopt;
    case Action::Version:
        Print(stdout,
              QLatin1String(versioninfo::Title) + u' ' + QString::number(versioninfo::Major) + u'.' +
                  QString::number(versioninfo::Minor) + u'.' + QString::number(versioninfo::Revision) + u'\n');
        return 0;
    case Action::Help: {
        // The parser names the program from the application object, so a
        // short-lived one that needs no display is made for the help alone.
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        const OurOptions ours;
        Prepare(parser, ours);
        parser.setApplicationDescription(Description());
        Print(stdout, parser.helpText());
        return 0;
    }
    case Action::Refuse:
        Print(stderr, ProgramName(ArgumentList(argc, argv)) + QStringLiteral(": ") + arguments.problem + u'\n');
        return UsageError;
    }
    return UsageError;
}

std::optional<QString> ProblemWithWhatQtLeft(const QStringList &left)
{
    // The parser wants the program's name first, and an empty argv has none.
    if (left.size() <= 1)
        return std::nullopt;
    QCommandLineParser parser;
    const OurOptions ours;
    Prepare(parser, ours);
    if (!parser.parse(left)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return QStringLiteral("unknown option ") + Quoted(TypedUnknown(left.mid(1), unknown.first()));
        return parser.errorText();
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument ") + Quoted(parser.positionalArguments().first());
    return std::nullopt;
}

std::optional<int> RefuseWhatQtLeft(const Arguments &arguments, const QStringList &left)
{
    const QString program = ProgramName(left);
    if (const std::optional<QString> problem = ProblemWithWhatQtLeft(left)) {
        Print(stderr, program + QStringLiteral(": ") + *problem + u'\n');
        return UsageError;
    }
    for (const QString &option : arguments.ignored)
        Print(stderr,
              program + QStringLiteral(": ignoring ") + Quoted(option) +
                  QStringLiteral(": the title and the layout are fixed\n"));
    return std::nullopt;
}

} // namespace startup
