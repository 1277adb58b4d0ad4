#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The command line is read twice. A first look, before any application
// object exists, answers --help and --version without a display and takes
// out the options that would change the caption or mirror the layout. The
// application object then takes the options every Qt program takes, and
// whatever it leaves is refused. Which options are Qt's is Qt's own
// business: the program keeps no list of them.
namespace startup {

enum class Action { Run, Help, Version, Refuse };

struct Arguments {
    Action action = Action::Run;
    // For Refuse: the one line that says what was wrong.
    QString problem;
    // For Run: the positions of the arguments the application object gets,
    // the program's name first.
    std::vector<int> forQt;
    // The options taken out, as they were typed, each with its value.
    QStringList ignored;
    // "-platform NAME" is on the command line: the user chose the platform.
    bool platformChosen = false;
    // A display is named in the environment or on the command line. Without
    // one Qt aborts in its constructor, and nothing is to have started.
    bool displayNamed = false;

    // Run with nothing for Qt to take: the window opens. With options for
    // Qt, only the application object can tell whether they are all its
    // own, so work that must not happen for a refused command line waits
    // for RefuseWhatQtLeft().
    bool WindowIsCertain() const { return action == Action::Run && forQt.size() == 1 && displayNamed; }
};

// The first look, cheap enough to come before anything else in main(): no
// application object, no display, no files. Run means the program goes on
// to its application object and its window, unless what Qt leaves is
// refused then. displayInEnvironment says whether DISPLAY, WAYLAND_DISPLAY
// or QT_QPA_PLATFORM is set.
Arguments ScanArguments(const QStringList &arguments, bool displayInEnvironment);
Arguments ScanArguments(int argc, char **argv);

// argv cut down to arguments.forQt, ending in a null pointer as argv does.
std::vector<char *> QtArgv(const Arguments &arguments, char **argv);

// Prints the help, the version or the refusal and returns the exit status,
// or nothing when the window is to open.
std::optional<int> AnswerWithoutWindow(const Arguments &arguments, int argc, char **argv);

// What is wrong with the arguments the application object left, if
// anything.
std::optional<QString> ProblemWithWhatQtLeft(const QStringList &left);

// Refuses what the application object left with one line and returns the
// exit status; or, when nothing is left, notes each ignored option and
// returns nothing, and the window opens.
std::optional<int> RefuseWhatQtLeft(const Arguments &arguments, const QStringList &left);

// The exit status for a command line that is refused.
inline constexpr int UsageError = 2;

} // namespace startup
