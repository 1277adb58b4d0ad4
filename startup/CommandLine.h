#pragma once

#include <QStringList>

// Read before any application object, so that --help and --version need no
// display, and again on what Qt leaves once it has taken its own options,
// which only Qt knows: that is refused, with one line and status 2.
namespace startup {

enum class Action { Run, Help, Version, Refuse };

struct Arguments {
    Action action = Action::Run;
    QString problem = {}; // the one line of a refusal
    QStringList ignored = {}; // the title options with their values, and -reverse
    bool windowCertain = false; // a display, and nothing Qt could refuse
};

// Takes the title options, which Qt would set over the caption, out of argv.
Arguments ReadArguments(int &argc, char **argv, bool display, bool qtHasTaken = false);

// Prints the answer, the refusal or the ignored options; returns the exit status
// (1 for an answer that could not be written).
int Answer(const Arguments &arguments, int argc, char **argv);

} // namespace startup
