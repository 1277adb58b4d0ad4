#pragma once

#include <QString>

#include <limits>

namespace settings {

// Where the store lives and what its entries and files are called, each spelled once.

// The application title.
QString AppName();
inline const QString InstancesSection = QStringLiteral("Instances");
inline const QString EventNameSection = QStringLiteral("Event Name");
// Both entries are kept under the same key.
inline const QString EntryKey = QStringLiteral("1");
// Held across every change of the file; its bytes keep when the newest saved name was asked for.
inline const QString StoreLockFileName = QStringLiteral("store.flock");
// Held only while a starting copy takes its number: never across a write.
inline const QString CountLockFileName = QStringLiteral("count.flock");
inline const QString MarkerFolderName = QStringLiteral("running");

// $<variable> when it is an absolute path, else <home>/<fallbackBelowHome>, the home being
// $HOME or the password database's; empty when no home is known.
QString XdgHome(const char *variable, const QString &fallbackBelowHome);
// <config home>/<appName>, or empty; found once. Run as root, a config home of another user's
// is passed over, with one line.
QString StoreDirectory(const QString &appName);
// The same as the file system spells it, for opening: a folder whose name is not UTF-8
// (a home made under an older locale) would come out of a QString as another one.
QByteArray NativeStoreDirectory(const QString &appName);
inline QString StoreFileName(const QString &appName)
{
    return appName + QStringLiteral(".conf");
}
inline QString StoreFilePath(const QString &appName)
{
    return StoreDirectory(appName) + u'/' + StoreFileName(appName);
}

// Raising the largest count leaves it where it is.
inline qint16 RaiseCount(qint16 count)
{
    return count == std::numeric_limits<qint16>::max() ? count : qint16(count + 1);
}

} // namespace settings
