#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace settings {

// The store as the window uses it: every change is made on the store's thread in the order
// asked; results reach the window by queued calls, waited for a short fixed time at most.

// Posts the start-up: join the running copies and take the number, read the name, store the
// count. Later calls do nothing until the copy has left.
void BeginStartup();
// This copy's number if known within the short wait, else empty and told once it comes.
std::optional<qint16> RegisterInstance();
void WhenInstanceNumberKnown(QObject *context, std::function<void(qint16)> apply);
// For programs without a window: waits as long as it takes; 0 when there is none.
qint16 AwaitInstanceNumber();
// The close has begun: the marker goes at once on a thread of its own, the stored count follows.
void UnregisterInstance();
// The stored name if read within the short wait, else "". While it is not known an empty
// name saves nothing: a name the window never showed is never cleared.
QString RestoreEventName();
void WhenEventNameRestored(QObject *context, std::function<void(const QString &)> apply);
// Empty removes it. A save not yet begun is replaced by a later one, and one asked for
// earlier than the name stored is dropped.
void SaveEventName(const QString &name);
void WaitForPendingWork();
// After the event loop: runs one until every save is done, however long another copy keeps
// the lock. A call on the folder not back for TALLYVEX_DEAD_STORE_MS (30 s) ends it: one line, 1.
int FinishBeforeExit(int status);
// SIGTERM, SIGINT or SIGHUP once the close has begun: one line names what was not saved,
// and FinishBeforeExit returns 1.
void EndPendingWork(int signalNumber);

// Made at once on the caller's thread; a change takes the store lock and, without it,
// makes none. A change that changes nothing saves nothing. The store is AppName()'s.
QString ReadSetting(const QString &section, const QString &key, const QString &defaultValue);
// An empty value removes the entry.
bool WriteSetting(const QString &section, const QString &key, const std::optional<QString> &value);

} // namespace settings
