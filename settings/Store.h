#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace settings {

// The store as the window uses it. Every change is made on the store's own thread, one
// at a time in the order asked; results reach the window by queued calls, so the window
// waits for the disk or another copy a short fixed time at most, never for what it takes.

// Posts the start-up work: join the running copies and take this copy's number, read
// the stored name, store the count. Later calls do nothing until the copy has left.
void BeginStartup();
// This copy's number if the start-up work has it within a short fixed wait, else empty:
// WhenInstanceNumberKnown then tells it once it comes. Never a guess.
std::optional<qint16> RegisterInstance();
void WhenInstanceNumberKnown(QObject *context, std::function<void(qint16)> apply);
// For programs without a window: waits as long as it takes; 0 when there is none.
qint16 AwaitInstanceNumber();
// The close has begun: this copy leaves the count at once (its marker goes on a thread of
// its own), and the stored count follows on the store's thread.
void UnregisterInstance();
// The stored name as the start-up work read it, within the same short wait; "" if not
// known yet. An empty name saved while it is not known (not read yet, or the read
// failed) saves nothing: a name the window never showed is never cleared by it.
QString RestoreEventName();
void WhenEventNameRestored(QObject *context, std::function<void(const QString &)> apply);
// A non-empty name is stored as it is, an empty one removes it. A save not yet begun is
// replaced by a later one, and one asked for earlier than the name stored is dropped.
void SaveEventName(const QString &name);
void WaitForPendingWork();
// On the GUI thread after the event loop: runs a local event loop until every save is
// done, however long another copy keeps the lock. A call on the folder that has not come
// back for TALLYVEX_DEAD_STORE_MS (30 s) ends it with one line and 1.
int FinishBeforeExit(int status);
// SIGTERM, SIGINT or SIGHUP once the close has begun: one line names what was not saved,
// and FinishBeforeExit returns 1. Before the close: nothing.
void EndPendingWork(int signalNumber);

// The store's primitives, made at once on the caller's thread; a change takes the store
// lock and, without it, makes none. A change that changes nothing saves nothing.
QString ReadSetting(const QString &appName, const QString &section, const QString &key, const QString &defaultValue);
bool WriteSetting(const QString &appName, const QString &section, const QString &key, const QString &value);
bool RemoveSetting(const QString &appName, const QString &section, const QString &key);

} // namespace settings
