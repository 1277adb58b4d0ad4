#include "settings/EventName.h"

#include "settings/SettingsFile.h"
#include "settings/StoreNames.h"

namespace settings {

QString RestoreEventName()
{
    return ReadSetting(AppName(), EventNameSection(), EntryKey(), QString());
}

void SaveEventName(const QString &name)
{
    if (!name.isEmpty()) {
        WriteSetting(AppName(), EventNameSection(), EntryKey(), name);
        return;
    }
    // The placeholder makes sure there is a key to remove; both steps are
    // one save, so no other copy ever reads the placeholder.
    WriteThenRemoveSetting(AppName(), EventNameSection(), EntryKey(), QStringLiteral("Test"));
}

} // namespace settings
