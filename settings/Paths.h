#pragma once

#include <QString>

#include <limits>

namespace settings {

// Where the store lives and what its entries and files are called, each spelled once.

// The application title.
QString AppName();
inline QString InstancesSection()
{
    return QStringLiteral("Instances");
}
inline QString EventNameSection()
{
    return QStringLiteral("Event Name");
}
// Both entries are kept under the same key.
inline QString EntryKey()
{
    return QStringLiteral("1");
}

// $<variable> when it is an absolute path, else <home>/<fallbackBelowHome>, the home being
// $HOME or the password database's; empty when no home is known.
QString XdgHome(const char *variable, const QString &fallbackBelowHome);
// <config home>/<appName>, or empty.
QString StoreDirectory(const QString &appName);
inline QString StoreFileName(const QString &appName)
{
    return appName + QStringLiteral(".conf");
}
inline QString StoreFilePath(const QString &appName)
{
    return StoreDirectory(appName) + u'/' + StoreFileName(appName);
}
// Held across every change of the file; its bytes keep when the newest saved name was asked for.
inline QString StoreLockFileName()
{
    return QStringLiteral("store.flock");
}
// Held only while a starting copy takes its number: never across a write.
inline QString CountLockFileName()
{
    return QStringLiteral("count.flock");
}
inline QString MarkerFolderName()
{
    return QStringLiteral("running");
}

inline QString CountToText(qint16 count)
{
    return QString::number(count);
}
// Raising the largest count leaves it where it is.
inline qint16 RaiseCount(qint16 count)
{
    return count == std::numeric_limits<qint16>::max() ? count : qint16(count + 1);
}

} // namespace settings
