#include "settings/SettingsStore.h"

#include "settings/StoreLock.h"

#include "resources/VersionInfo.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringTokenizer>

#include <memory>
#include <sys/stat.h>
#include <time.h>

Q_LOGGING_CATEGORY(lcSettings, "tallyvex.settings")

namespace settings {

namespace {

enum class Access { Read, Write };

QString KeyPath(const QString &section, const QString &key)
{
    return section + QStringLiteral("/") + key;
}

bool BackUpDamagedFile(const QString &path)
{
    const QString copy = path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (QFile::copy(path, copy)) {
        ReportOnce(
            QStringLiteral("damaged"),
            QStringLiteral("%1: the settings file is damaged; it is kept as %2 and started afresh").arg(path, copy));
        return true;
    }
    ReportOnce(QStringLiteral("damaged-copy"),
               QStringLiteral("%1: the settings file is damaged and no copy of it can be made; it is left as it "
                              "is and nothing is saved")
                   .arg(path));
    return false;
}

enum class FileState { Absent, Good, Damaged, Unreadable };

FileState Inspect(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return FileState::Absent;
    if (!file.open(QIODevice::ReadOnly))
        return FileState::Unreadable;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return FileState::Unreadable;
    return IsWellFormedIni(data) ? FileState::Good : FileState::Damaged;
}

// Opens the store for one call. Reading a damaged or unreadable file gives
// no store (the caller's defaults). Writing over a damaged one keeps a copy
// of it first and starts afresh; an unreadable one is never written over,
// since what it holds could not be kept.
std::unique_ptr<QSettings> OpenStore(const QString &path, Access access)
{
    switch (Inspect(path)) {
    case FileState::Absent:
    case FileState::Good:
        break;
    case FileState::Unreadable:
        ReportOnce(QStringLiteral("read-access"),
                   QStringLiteral("%1: cannot read the settings file; using the defaults").arg(path));
        return nullptr;
    case FileState::Damaged:
        if (access == Access::Read) {
            ReportOnce(QStringLiteral("damaged"),
                       QStringLiteral("%1: the settings file is damaged; using the defaults").arg(path));
            return nullptr;
        }
        if (!BackUpDamagedFile(path) || !QFile::remove(path))
            return nullptr;
        break;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

qint64 MtimeMs(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

qint64 CoarseNowMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// QSettings trusts its per-process cache of the file while size and
// modification time look unchanged. Before each write, under the lock, wait
// until the kernel's file clock has moved past the millisecond of the file
// as it is: the new file then always differs from any version a copy may
// have cached, even when the previous writer was killed right after its
// write.
void WaitPastModificationTick(const QString &path)
{
    const qint64 mtime = MtimeMs(path);
    if (mtime < 0)
        return;
    for (int waited = 0; CoarseNowMs() <= mtime && waited < 50; ++waited) {
        const timespec pause{0, 1'000'000L};
        ::nanosleep(&pause, nullptr);
    }
}

// A copy killed while Qt wrote the file can leave Qt's own lock behind,
// and the next sync() would wait for it to go stale. Under our lock no live
// copy can be holding it.
void ClearStaleQtLock(const QString &path)
{
    const QString qtLock = path + QStringLiteral(".lock");
    if (QFile::exists(qtLock))
        QLockFile(qtLock).removeStaleLockFile();
}

bool Commit(QSettings &store, const QString &path)
{
    store.sync();
    if (store.status() != QSettings::NoError) {
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot write the settings file; changes are not saved").arg(path));
        return false;
    }
    return true;
}

template <class Change> bool ChangeStore(const QString &appName, Change change)
{
    const QString path = StoreFilePath(appName);
    StoreLock lock(appName);
    ClearStaleQtLock(path);
    auto store = OpenStore(path, Access::Write);
    if (!store)
        return false;
    WaitPastModificationTick(path);
    change(*store);
    return Commit(*store, path);
}

} // namespace

QString AppName()
{
    return versioninfo::ApplicationTitle();
}

QString StoreDirectory(const QString &appName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/") + appName;
}

QString StoreFilePath(const QString &appName)
{
    return StoreDirectory(appName) + QStringLiteral("/") + appName + QStringLiteral(".conf");
}

QString StoreLockFileName()
{
    return QStringLiteral("store.flock");
}

QString ReadSetting(const QString &appName, const QString &section, const QString &key, const QString &defaultValue)
{
    // Under the lock as well, so that a read never falls between the two
    // halves of a change another copy makes.
    StoreLock lock(appName);
    auto store = OpenStore(StoreFilePath(appName), Access::Read);
    if (!store)
        return defaultValue;
    const QVariant value = store->value(KeyPath(section, key));
    if (!value.isValid())
        return defaultValue;
    // A hand-edited value with a bare comma parses as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool WriteSetting(const QString &appName, const QString &section, const QString &key, const QString &value)
{
    return ChangeStore(appName, [&](QSettings &store) { store.setValue(KeyPath(section, key), value); });
}

bool RemoveSetting(const QString &appName, const QString &section, const QString &key)
{
    return ChangeStore(appName, [&](QSettings &store) { store.remove(KeyPath(section, key)); });
}

bool IsWellFormedIni(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    if (decoder.hasError())
        return false;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        for (QChar c : line)
            if (c.unicode() < 0x20 && c != u'\t' && c != u'\r')
                return false;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return false;
        } else if (!line.contains(u'=')) {
            return false;
        }
    }
    return true;
}

void ReportOnce(const QString &problem, const QString &message)
{
    static QSet<QString> reported;
    if (reported.contains(problem))
        return;
    reported.insert(problem);
    qCWarning(lcSettings).noquote() << message;
}

} // namespace settings
