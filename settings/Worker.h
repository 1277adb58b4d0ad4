#pragma once

#include <QString>

#include <functional>

namespace settings {

// The store's work off the user-interface thread: one thread of its own,
// jobs made one at a time in the order they were asked for. A job may wait
// as long as the store lock keeps it waiting; the window never does.
//
// Each job is named for the one line that says what was not saved when
// the program is told to end before it is done.
void PostJob(const QString &what, std::function<void()> job);
// A save of the name that has not begun yet is replaced by a later one:
// only the last name asked for is the one kept, as it would have been.
void PostNameSave(const QString &name, std::function<void()> job);

// Until every job asked for is done.
void WaitIdle();
// The same, but a signal to end (SIGTERM, SIGINT, SIGHUP) ends the wait:
// then false, one line has said what was not saved, and the jobs left
// are never made.
bool WaitIdleOrEndSignal();

} // namespace settings
