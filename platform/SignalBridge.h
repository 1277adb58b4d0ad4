#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered by the event
// loop: the handler only writes the signal number to a socket pair, and
// everything else happens on the user-interface thread.
class SignalBridge : public QObject
{
    Q_OBJECT
public:
    explicit SignalBridge(QObject *parent = nullptr);
    ~SignalBridge() override;

Q_SIGNALS:
    void Received(int signalNumber);

private:
    void ReadPending();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
