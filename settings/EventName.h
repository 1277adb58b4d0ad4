#pragma once

class QString;

namespace settings {

// The event name last saved by any copy, or empty.
QString RestoreEventName();
// Stores a non-empty name as it is; an empty one removes the stored name.
void SaveEventName(const QString &name);

} // namespace settings
