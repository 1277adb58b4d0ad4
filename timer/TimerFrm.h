#pragma once

#include "platform/Form.h"
#include "platform/Timer.h"
#include "session/SessionState.h"
#include "timer/ElapsedClock.h"

#include <functional>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace timer {

// The main window: the event's name, the elapsed-time display and the
// Start, Pause/Resume and About commands.
class TimerFrm : public platform::Form
{
    Q_OBJECT
public:
    TimerFrm();

    // Where the clock reads the current date-time; tests move time here.
    using Clock = std::function<DateTime()>;
    void SetClock(Clock clock) { m_now = std::move(clock); }

    void FixFormCaption();
    // What a logout keeps of this window, and a restarted copy taken back
    // to it (the load handler does so for a copy the session restarts).
    session::TimerState SessionState() const;
    void RestoreSessionState(const session::TimerState &state);
    qint16 InstanceNumber() const { return m_instanceNumber; }

    void DoTheStart_Click();
    void PauseOrResume_Click();
    void Timer1_Timer();
    void ShowAboutForm_Click();

protected:
    void LoadHandler() override;
    void ResizeHandler() override;
    void ActivateHandler() override;
    void CloseHandler(bool &cancel) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateMenu();
    void ConnectHandlers();
    void Text1_LostFocus();
    // The stored name into the box, as much of it as the box holds.
    void ShowStoredName(const QString &name);
    QString NameToSave() const;

    QFrame *MenuBar = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr;
    QFrame *Frame1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *CumTimeLbl = nullptr;
    QLabel *Label3 = nullptr;
    platform::Timer Timer1{this};
    QAction *DoTheStart = nullptr;
    QAction *PauseOrResume = nullptr;
    QAction *ShowAboutForm = nullptr;

    Clock m_now = [] { return ElapsedNow(); };
    DateTime StartTime = 0;
    DateTime ElapsedTime = 0;
    qint16 m_instanceNumber = 0;
    bool m_numberKnown = false;
    // The name as stored, and the part of it the box was given at load.
    QString m_storedName;
    QString m_givenName;
    // The name came from the session's own state: the shared one read late
    // does not replace it, even when it is empty.
    bool m_ownName = false;
    bool m_minimizeWhenActive = false;
};

} // namespace timer
