#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

// The command line, read before any application object exists: --help and
// --version answer without a display, the options Qt takes from every
// program go on to Qt, and anything else is refused.
namespace startup {

// One of the options Qt takes from the command line of every program.
struct QtOption {
    const char *name; // with one dash, as Qt documents it; Qt also takes it with two
    bool takesValue; // the next argument is its value
    bool valueAfterEqual; // the value may also follow an '=' in the same argument
    bool ignored; // left out: it would change the caption or mirror the layout
};

// The options as Qt 6.4 takes them on Linux, from QCoreApplication,
// QGuiApplication, QApplication and the X11 platform.
std::span<const QtOption> QtOptions();

// The option argument names, or nullptr when it is none of Qt's.
const QtOption *FindQtOption(const QString &argument);

enum class Action { Run, Help, Version, Refuse };

struct CommandLine {
    Action action = Action::Run;
    // For Run: the positions of the arguments the application object gets,
    // the program's name first.
    std::vector<int> forQt;
    // The ignored Qt options as they were typed, each with its value.
    QStringList ignored;
    // For Refuse: the one line that says what was wrong.
    QString problem;
};

CommandLine ParseCommandLine(const QStringList &arguments);

// The arguments as strings; no application object is needed for it.
QStringList ArgumentList(int argc, char **argv);

// argv cut down to line.forQt, ending in a null pointer as argv does.
std::vector<char *> QtArgv(const CommandLine &line, char **argv);

// Prints what the command line asks for and returns the exit status, or
// nothing when the window is to open (after a note for each ignored option).
std::optional<int> AnswerWithoutWindow(const CommandLine &line, int argc, char **argv);

// The exit status for a command line that is refused.
inline constexpr int UsageError = 2;

} // namespace startup
