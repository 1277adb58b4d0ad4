#include "startup/CommandLine.h"

#include "resources/VersionInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace startup {

namespace {

// Read from Qt 6.4's argument handling: QCoreApplication takes the QML
// debugger; QGuiApplication the platform, its plugins, the first window's
// geometry, title and icon, the layout direction, the style and the
// session; QApplication the style sheet and the widget count; the X11
// platform the display, the resource name, the visual and the pointer grab.
// -geometry, -title and -icon are X11 spellings Qt takes only there.
// Qt 4's other X11 options (-fn, -bg, -ncols, -cmap, -sync, ...) are gone.
constexpr QtOption Options[] = {
    {"-qmljsdebugger", true, true, false},
    {"-platform", true, false, false},
    {"-platformpluginpath", true, false, false},
    {"-platformtheme", true, false, false},
    {"-plugin", true, false, false},
    {"-qwindowgeometry", true, false, false},
    {"-geometry", true, false, false},
    {"-qwindowicon", true, false, false},
    {"-icon", true, false, false},
    {"-qwindowtitle", true, false, true},
    {"-title", true, false, true},
    {"-reverse", false, false, true},
    {"-session", true, false, false},
    {"-style", true, true, false},
    {"-stylesheet", true, true, false},
    {"-widgetcount", false, false, false},
    {"-display", true, false, false},
    {"-name", true, false, false},
    {"-visual", true, false, false},
    {"-nograb", false, false, false},
    {"-dograb", false, false, false},
};

// Qt reads "--platform" as "-platform".
QString OneDash(const QString &argument)
{
    return argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
}

bool HasAttachedValue(const QString &argument, const QtOption &option)
{
    return option.valueAfterEqual && OneDash(argument).startsWith(QLatin1String(option.name) + u'=');
}

QString Quoted(const QString &text)
{
    return u'\'' + text + u'\'';
}

// Breaks the text at spaces into lines that fit a terminal.
QString Wrapped(const QString &text)
{
    constexpr qsizetype Width = 78;
    QString wrapped, line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > Width) {
            wrapped += line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return wrapped + line;
}

struct OurOptions {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the name and version and exit.")};
};

void Prepare(QCommandLineParser &parser, const OurOptions &ours)
{
    // "-help" is "--help", as for Qt's own options, and "-bogus" is one
    // unknown option rather than five unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(ours.help);
    parser.addOption(ours.version);
    QStringList passed, ignored;
    for (const QtOption &option : Options)
        (option.ignored ? ignored : passed) << QLatin1String(option.name);
    parser.setApplicationDescription(
        QLatin1String(versioninfo::Comments) + QStringLiteral("\n\n") +
        Wrapped(QStringLiteral("The display options every Qt program takes are passed on to Qt: ") +
                passed.join(QStringLiteral(", ")) +
                QStringLiteral(". These are ignored, as the title and the "
                               "left-to-right layout are fixed: ") +
                ignored.join(QStringLiteral(", ")) + u'.'));
}

// The argument as typed that the parser reported as unknown by its bare name.
QString TypedUnknown(const QStringList &ours, const QString &name)
{
    for (const QString &argument : ours) {
        QString bare = argument;
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        if (bare == name || bare.startsWith(name + u'='))
            return argument;
    }
    return name;
}

CommandLine Refused(const QString &problem)
{
    CommandLine line;
    line.action = Action::Refuse;
    line.problem = problem;
    return line;
}

void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

QString ProgramName(const QStringList &arguments)
{
    return arguments.isEmpty() ? QStringLiteral("tallyvex") : arguments.first();
}

} // namespace

std::span<const QtOption> QtOptions()
{
    return Options;
}

const QtOption *FindQtOption(const QString &argument)
{
    const QString name = OneDash(argument);
    for (const QtOption &option : Options) {
        if (name == QLatin1String(option.name) || HasAttachedValue(argument, option))
            return &option;
    }
    return nullptr;
}

CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    if (arguments.isEmpty())
        return line;
    line.forQt.push_back(0);
    QStringList ours{arguments.first()};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            // Whatever follows is an argument, and the program takes none.
            if (i + 1 < arguments.size())
                return Refused(QStringLiteral("unexpected argument ") + Quoted(arguments.at(i + 1)));
            break;
        }
        const QtOption *option = FindQtOption(argument);
        if (!option) {
            ours << argument;
            continue;
        }
        const bool valueFollows = option->takesValue && !HasAttachedValue(argument, *option);
        if (valueFollows && i + 1 >= arguments.size())
            return Refused(QStringLiteral("option ") + Quoted(argument) + QStringLiteral(" needs a value"));
        if (option->ignored) {
            line.ignored << (valueFollows ? argument + u' ' + arguments.at(i + 1) : argument);
        } else {
            line.forQt.push_back(i);
            if (valueFollows)
                line.forQt.push_back(i + 1);
        }
        if (valueFollows)
            ++i;
    }
    if (ours.size() == 1)
        return line;

    QCommandLineParser parser;
    const OurOptions options;
    Prepare(parser, options);
    if (!parser.parse(ours)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return Refused(QStringLiteral("unknown option ") + Quoted(TypedUnknown(ours.mid(1), unknown.first())));
        return Refused(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return Refused(QStringLiteral("unexpected argument ") + Quoted(parser.positionalArguments().first()));
    if (parser.isSet(options.help))
        line.action = Action::Help;
    else if (parser.isSet(options.version))
        line.action = Action::Version;
    return line;
}

QStringList ArgumentList(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

std::vector<char *> QtArgv(const CommandLine &line, char **argv)
{
    std::vector<char *> kept;
    kept.reserve(line.forQt.size() + 1);
    for (int position : line.forQt)
        kept.push_back(argv[position]);
    kept.push_back(nullptr);
    return kept;
}

std::optional<int> AnswerWithoutWindow(const CommandLine &line, int argc, char **argv)
{
    const QStringList arguments = ArgumentList(argc, argv);
    const QString program = ProgramName(arguments);
    switch (line.action) {
    case Action::Run:
        for (const QString &option : line.ignored)
            Print(stderr,
                  program + QStringLiteral(": ignoring ") + Quoted(option) +
                      QStringLiteral(": the title and the layout are fixed\n"));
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
        const OurOptions options;
        Prepare(parser, options);
        Print(stdout, parser.helpText());
        return 0;
    }
    case Action::Refuse:
        Print(stderr, program + QStringLiteral(": ") + line.problem + u'\n');
        Print(stderr, QStringLiteral("Try '") + program + QStringLiteral(" --help' for more information.\n"));
        return UsageError;
    }
    return UsageError;
}

} // namespace startup
