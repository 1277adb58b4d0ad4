#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace settings {

// The calls only Linux has, in one place.

// A process that will not go on by itself: stopped by a signal or a
// debugger, or in a cgroup that is being frozen (v1 freezer or v2
// cgroup.freeze). Only ever lets a waiter decide sooner: a process hidden
// from /proc reads as not held still.
bool IsHeldStill(pid_t pid);

// This process's pid namespace (the inode of /proc/self/ns/pid), or 0 when
// it cannot be told: a pid from any other names another process.
quint32 OwnPidNamespace();

// "SIGTERM" and the like.
QString SignalName(int signalNumber);

// From now on SIGTERM, SIGINT and SIGHUP end the wait of
// Event::WaitOrEndSignal instead of reaching the user-interface thread's
// own route for them. Called when the close starts, so that a signal that
// comes while the event loop winds down is not lost.
void RouteEndSignalsHere();

// Something one thread waits for and another says has come.
class Event
{
public:
    Event();
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;
    void Set();
    // Waits until Set() or until this process is told to end (SIGTERM,
    // SIGINT, SIGHUP): 0, or the signal's number; -1 when timeoutMs passed
    // first, or orFd became readable (and was read).
    int WaitOrEndSignal(int timeoutMs, int orFd);

private:
    int m_fd = -1;
};

} // namespace settings
