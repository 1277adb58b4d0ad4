#include "settings/EventName.h"

#include "settings/SettingsStore.h"
#include "settings/StoreLock.h"

namespace settings {

namespace {

const QString Section = QStringLiteral("Event Name");
const QString Key = QStringLiteral("1");

} // namespace

QString RestoreEventName()
{
    return ReadSetting(AppName(), Section, Key, QString());
}

void SaveEventName(const QString &name)
{
    if (!name.isEmpty()) {
        WriteSetting(AppName(), Section, Key, name);
        return;
    }
    // The placeholder makes sure there is a key to remove. Both steps run
    // under one lock, so no other copy ever reads the placeholder.
    StoreLock lock(AppName());
    WriteSetting(AppName(), Section, Key, QStringLiteral("Test"));
    RemoveSetting(AppName(), Section, Key);
}

} // namespace settings
