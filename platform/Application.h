#pragma once

#include <QApplication>

class QStyle;

namespace platform {

class SignalBridge;

// The style of that name (the desktop's, as Qt chose it), with the menu
// bar's extension icon made only once it is drawn: making it loads every
// image format plugin, and no window here shows it. Null for a name
// QStyleFactory does not know.
QStyle *CreateStyle(const QString &name);

// The application object: icon, and the routes by which the outside
// world asks the program to end (signals, the session manager), all of
// which close the first loaded window so its close handler runs once.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

Q_SIGNALS:
    // SIGTERM, SIGINT or SIGHUP when no window is loaded any more.
    void EndRequested(int signalNumber);

private:
    void RequestClose(int signalNumber);
    void CloseRemainingForms();

    SignalBridge *m_signals = nullptr;
};

} // namespace platform
