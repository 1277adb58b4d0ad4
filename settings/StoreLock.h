#pragma once

#include <QString>

namespace settings {

// Serialises writes and the count's read-change-write across every copy of
// the program. An flock on a file of our own beside the settings file: the
// kernel drops it when its holder dies, so nothing stale is ever left to
// clean up. Taken again by the thread that holds it, it only nests.
//
// When the lock cannot be had within the deadline the caller goes on
// without it (and it is reported): the timer must start and close.
class StoreLock
{
public:
    explicit StoreLock(const QString &appName);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool Held() const { return m_held; }

    static constexpr int DeadlineMs = 2000;

private:
    bool m_held = false;
    bool m_outermost = false;
};

} // namespace settings
