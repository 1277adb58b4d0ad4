#pragma once

#include <QString>

#include <functional>

class QObject;

namespace settings {

// The event name last saved by any copy, as read at start-up, or empty.
// Empty too when the read has not come back in a moment; then
// WhenEventNameRestored hands it over once it has.
QString RestoreEventName();
void WhenEventNameRestored(QObject *context, std::function<void(const QString &)> apply);

// Stores a non-empty name as it is; an empty one removes the stored name.
// Made on the store's thread, in the order asked: returns at once. An empty
// name asked for before the stored one could be restored saves nothing, so
// a name the window never showed is never cleared by it.
void SaveEventName(const QString &name);

} // namespace settings
