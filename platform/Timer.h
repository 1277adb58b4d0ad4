#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

// A periodic timer with an enabled state. Enabling an enabled timer changes
// nothing, so the phase of the ticks is kept.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr)
        : QObject(parent)
    {
        connect(&m_timer, &QTimer::timeout, this, &Timer::Tick);
    }

    void SetInterval(int milliseconds) { m_timer.setInterval(milliseconds); }
    int Interval() const { return m_timer.interval(); }
    void SetEnabled(bool enabled)
    {
        if (enabled != m_timer.isActive())
            enabled ? m_timer.start() : m_timer.stop();
    }
    bool Enabled() const { return m_timer.isActive(); }

Q_SIGNALS:
    void Tick();

private:
    QTimer m_timer;
};

} // namespace platform
