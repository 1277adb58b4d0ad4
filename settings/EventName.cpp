#include "settings/EventName.h"

#include "settings/InstanceCounter.h"
#include "settings/Posix.h"
#include "settings/SettingsFile.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"
#include "settings/Worker.h"

#include <atomic>

namespace settings {

namespace {

// Set while the window shows an empty box only because the stored name has
// not been read yet.
std::atomic<bool> g_notYetRestored{false};

} // namespace

QString RestoreEventName()
{
    const std::optional<QString> name = StartupEventName();
    g_notYetRestored = !name.has_value();
    return name.value_or(QString());
}

void WhenEventNameRestored(QObject *context, std::function<void(const QString &)> apply)
{
    WhenStartupEventNameKnown(context, [apply](const QString &name) {
        g_notYetRestored = false;
        apply(name);
    });
}

void SaveEventName(const QString &name)
{
    if (name.isEmpty() && g_notYetRestored)
        return;
    const quint64 asked = MonotonicNs();
    PostNameSave(name, [name, asked] {
        const StoreLock lock(AppName());
        if (!lock.Held())
            return;
        // Copies closing together get the lock in any order: the one that
        // asked last decides, and a copy that was stopped or frozen with
        // its save still to make does not replace a newer name.
        FileLock &names = StoreLock::Lock(AppName());
        if (names.NewestAsk() > asked)
            return;
        const bool saved = !name.isEmpty() ? WriteSetting(AppName(), EventNameSection(), EntryKey(), name)
                                           : RemoveSetting(AppName(), EventNameSection(), EntryKey());
        if (saved)
            names.SetNewestAsk(asked);
    });
}

} // namespace settings
