#pragma once

#include <functional>

class QObject;

namespace platform {

// SIGTERM, SIGINT and SIGHUP as calls of received on the GUI thread while
// context lives, the program's one route for them: the handler only writes
// the number to a socket pair, which a QSocketNotifier reads. The default
// actions come back when context goes.
void RouteEndSignals(QObject *context, std::function<void(int)> received);

} // namespace platform
