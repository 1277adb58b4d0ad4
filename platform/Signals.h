#pragma once

#include <QObject>

namespace platform {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the GUI thread: the handler
// only writes the number to a socket pair, which a QSocketNotifier reads.
// The program's one route for them; the default actions come back when it
// goes.
class Signals : public QObject
{
    Q_OBJECT
public:
    explicit Signals(QObject *parent);
    ~Signals() override;

Q_SIGNALS:
    void Received(int signalNumber);
};

} // namespace platform
