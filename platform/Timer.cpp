/*
 * Passes a QTimer's timeout on as Tick and switches it by a bool.
 */
#include "platform/Timer.h"

namespace platform {

Timer::Timer(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &Timer::Tick);
}

void Timer::SetInterval(int milliseconds)
{
    m_timer.setInterval(milliseconds);
}

int Timer::Interval() const
{
    return m_timer.interval();
}

void Timer::SetEnabled(bool enabled)
{
    // Calling start on a running QTimer would begin its interval afresh.
    if (enabled == m_timer.isActive())
        return;
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

bool Timer::Enabled() const
{
    return m_timer.isActive();
}

} // namespace platform
