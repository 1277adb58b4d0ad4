#pragma once

#include "session/SessionState.h"

#include <QObject>

#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

class QSessionManager;

namespace session {

// $XDG_STATE_HOME/tallyvex, or ~/.local/state/tallyvex; empty when no home
// folder is known.
QString StateFolder();

// The state this copy left when the session manager restarted it (Qt's
// -session): nothing for a copy started otherwise, and nothing, with one
// line on stderr, for a file that is damaged, too large, not a plain file
// of this user's, or not read within a second.
std::optional<TimerState> RestoredState();

// Answers the session manager's request to save (at a logout, or a
// checkpoint the copy goes on after): the state is on disk, or has failed
// with one line, before the slot returns and Qt says the save is done,
// unless the disk takes over a second. A write still running when the
// program ends is finished first, unless a call on a folder has not come
// back for the limit the settings keep (a mount that stopped answering):
// then one line says the state is not saved, and the program ends. A
// session manager that goes away is said in one line; the copy goes on.
class SessionKeeper : public QObject
{
    Q_OBJECT
public:
    // What to save; nothing while no timer window is loaded.
    using Source = std::function<std::optional<TimerState>()>;
    explicit SessionKeeper(Source source);
    ~SessionKeeper() override;

private:
    void Save(QSessionManager &manager);

    struct Write {
        std::thread thread;
        std::shared_future<void> done;
        QString path;
    };

    Source m_source;
    // Joined when done, at the next save or at the end.
    std::vector<Write> m_writes;
    bool m_saidUnsafe = false;
};

} // namespace session
