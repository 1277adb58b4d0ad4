#pragma once

#include <QApplication>

namespace platform {

// The application object: icon, and the routes by which the outside
// world asks the program to end (SIGTERM, SIGINT, SIGHUP, the session
// manager). While a window is loaded they close the first loaded window,
// so its close handler runs once; a signal once none is loaded any more
// (the close has begun) is passed on as EndRequested. A signal ignored
// when the program started (nohup) stays ignored.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

Q_SIGNALS:
    void EndRequested(int signalNumber);
};

} // namespace platform
