#pragma once

#include <QString>

namespace settings {

// Serialises writes and the count's read-change-write across every copy of
// the program. An flock on a file of our own beside the settings file: the
// kernel drops it when its holder dies, so nothing stale is ever left to
// clean up. Taken again by the thread that holds it, it only nests. It
// knows nothing of the settings file or of the markers above it.
//
// When the lock cannot be had the caller goes on without it (and it is
// reported): the timer must start and close. A holder that merely works
// slowly is waited for up to the deadline; one that is stopped (SIGSTOP, a
// debugger) is given up on after a short wait, and once a holder has kept
// the lock past a deadline, later waits for that same holder are short.
class StoreLock
{
public:
    explicit StoreLock(const QString &appName);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool Held() const { return m_held; }

    static constexpr int DeadlineMs = 2000;
    // How long a holder seen stopped is waited for, and the wait for a
    // holder that has already kept the lock past a deadline.
    static constexpr int StoppedWaitMs = 50;
    static constexpr int StuckWaitMs = 150;

private:
    bool m_held = false;
    bool m_outermost = false;
};

} // namespace settings
