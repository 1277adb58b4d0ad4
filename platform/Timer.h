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
    explicit Timer(QObject *parent = nullptr);

    void SetInterval(int milliseconds);
    int Interval() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;

Q_SIGNALS:
    void Tick();

private:
    QTimer m_timer;
};

} // namespace platform
