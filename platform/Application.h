#pragma once

#include <QApplication>

class QStyle;

namespace platform {

// The style of that name (the desktop's, as Qt chose it), with the menu
// bar's extension icon made only once it is drawn: making it loads every
// image format plugin, and no window here shows it. Null for a name
// QStyleFactory does not know.
QStyle *CreateStyle(const QString &name);

// The application object: icon, and the routes by which the outside
// world asks the program to end (SIGTERM, SIGINT, SIGHUP, the session
// manager). While a window is loaded they close the first loaded window,
// so its close handler runs once; a signal once none is loaded any more
// (the close has begun) is passed on as EndRequested.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

Q_SIGNALS:
    void EndRequested(int signalNumber);

private:
    void CloseRemainingForms();
};

} // namespace platform
