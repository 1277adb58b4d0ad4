#pragma once

#include <QApplication>

namespace platform {

class SignalBridge;

// The application object: icon, and the routes by which the outside
// world asks the program to end (signals, the session manager), all of
// which close the first loaded window so its close handler runs once.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

private:
    void RequestClose();
    void CloseRemainingForms();

    SignalBridge *m_signals = nullptr;
};

} // namespace platform
