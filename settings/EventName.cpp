#include "settings/EventName.h"

#include "settings/SettingsFile.h"
#include "settings/StoreLock.h"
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
    // The placeholder makes sure there is a key to remove. Both steps run
    // under one lock, so no other copy ever reads the placeholder.
    const StoreLock lock(AppName());
    WriteSetting(AppName(), EventNameSection(), EntryKey(), QStringLiteral("Test"));
    RemoveSetting(AppName(), EventNameSection(), EntryKey());
}

} // namespace settings
