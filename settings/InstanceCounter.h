#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QObject;

namespace settings {

// The count of running copies. A copy's number is the count of copies
// alive when it starts, itself included, taken from the copies themselves
// (see LiveCopies.h); the stored [Instances] entry follows it on the
// store's own thread, so the window never waits for the disk.

// Begins the start-up work on the store's thread: this copy joins the
// running copies and takes its number, the stored event name is read, and
// the stored count follows. Cheap, and made for the top of main(): after
// the command line is scanned (a refused option or --help leaves no
// trace), before or after the application object exists. Later calls do
// nothing until the copy has unregistered.
void BeginStartup();

// This copy's number, once the start-up work has it (begun here if it was
// not). Waits while the copy holding the count lock goes on, but not for
// one that is stopped or frozen nor past a moment in all; then empty, and
// WhenInstanceNumberKnown tells the number once it comes. Never a guess.
std::optional<qint16> RegisterInstance();
void WhenInstanceNumberKnown(QObject *context, std::function<void(qint16)> apply);
// For a program without a window: waits as long as it takes.
qint16 AwaitInstanceNumber();

// Takes this copy off the count at once (when its close starts); the
// stored count follows on the store's thread.
void UnregisterInstance();

// The stored event name as the start-up work read it (see EventName.h).
std::optional<QString> StartupEventName();
void WhenStartupEventNameKnown(QObject *context, std::function<void(const QString &)> apply);

// Until all the store's work asked for so far is done.
void WaitForPendingWork();
// For the end of main(): finishes the saves still to be made, however
// long the lock keeps them waiting, unless a signal to end comes first;
// then one line says what was not saved and 1 is returned instead of
// status.
int FinishBeforeExit(int status);

} // namespace settings
