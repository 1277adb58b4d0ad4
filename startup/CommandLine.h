#pragma once

#include <QStringList>

// Read before any application object, so that --help and --version need no
// display. Which options are Qt's only Qt knows: they go on to it, and what
// it leaves is refused then, with one line and status 2.
namespace startup {

enum class Action { Run, Help, Version, Refuse };

struct Arguments {
    Action action = Action::Run;
    QString problem = {}; // the one line of a refusal
    QStringList ignored = {}; // as typed, with their values
    bool platformChosen = false; // -platform NAME
    bool certain = true; // a display, and nothing Qt could leave: the window opens
    bool WindowIsCertain() const { return action == Action::Run && certain; }
};

// Takes the title options, which Qt would set over the caption, out of argv.
Arguments ReadArguments(int &argc, char **argv, bool display);
int Answer(const Arguments &arguments, int argc, char **argv); // for all but Run; the exit status
QString Problem(const QStringList &left, bool display); // the line for what Qt (or, with no display, we) left
int Refuse(const Arguments &arguments, const QStringList &left); // 2 with the line, or 0 with the ignored noted

} // namespace startup
