#pragma once

#include <QTimer>

namespace platform {

// A periodic timer with an enabled state. Enabling an enabled timer changes
// nothing, so the phase of the ticks is kept.
class Timer : public QTimer
{
    Q_OBJECT
public:
    using QTimer::QTimer;

    void SetEnabled(bool enabled)
    {
        if (enabled != isActive())
            enabled ? start() : stop();
    }
    bool Enabled() const { return isActive(); }
};

} // namespace platform
