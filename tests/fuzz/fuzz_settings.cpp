// Arbitrary bytes as the settings file, through every operation of the
// store. Whatever came in, the program must not crash, and what it leaves
// behind must be a file it can read again.
#include "settings/Paths.h"
#include "settings/SettingsFile.h"
#include "settings/Store.h"
#include "tests/support/IsolatedStore.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

using namespace settings;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A tmpfs, so an input costs the store's work rather than a disk's.
    static const testsupport::IsolatedStore store(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                                            : QDir::tempPath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString dir = StoreDirectory(AppName());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    {
        QFile file(StoreFilePath(AppName()));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(bytes);
    }
    IniText::Parse(bytes);
    ReadSetting(InstancesSection, EntryKey, QStringLiteral("0"));
    RestoreEventName();
    AwaitInstanceNumber();
    SaveEventName(QString::fromUtf8(bytes.left(64)));
    SaveEventName(QString());
    UnregisterInstance();
    WaitForPendingWork();

    QFile after(StoreFilePath(AppName()));
    if (after.open(QIODevice::ReadOnly) && !IniText::Parse(after.readAll()).has_value())
        std::abort();
    return 0;
}
