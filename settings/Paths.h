#pragma once

#include <QString>

#include <limits>

namespace settings {

// Where the store lives and what its entries and files are called. Every
// caller and every test takes the names from here, so each is spelled once.

// $<variable> when it is an absolute path, else <home>/<fallbackBelowHome>; the home is
// $HOME, or the password database's when HOME is unset or empty. Empty when no home is known.
QString XdgHome(const char *variable, const QString &fallbackBelowHome);

// The application title.
QString AppName();
inline QString InstancesSection() { return QStringLiteral("Instances"); }
inline QString EventNameSection() { return QStringLiteral("Event Name"); }
// Both entries are kept under the same key.
inline QString EntryKey() { return QStringLiteral("1"); }

QString ConfigHome();
// <config home>/<appName>; empty when no home is known.
QString StoreDirectory(const QString &appName);
inline QString StoreFileName(const QString &appName) { return appName + QStringLiteral(".conf"); }
inline QString StoreFilePath(const QString &appName) { return StoreDirectory(appName) + u'/' + StoreFileName(appName); }
// Held across every change of the file; its bytes keep when the newest saved name was asked for.
inline QString StoreLockFileName() { return QStringLiteral("store.flock"); }
// Held only while a starting copy takes its number: never across a write.
inline QString CountLockFileName() { return QStringLiteral("count.flock"); }
// One marker per running copy.
inline QString MarkerFolderName() { return QStringLiteral("running"); }

// The count as it is stored: decimal digits, a minus sign only when negative.
inline QString CountToText(qint16 count) { return QString::number(count); }
// Raising the largest count leaves it where it is.
inline qint16 RaiseCount(qint16 count)
{
    return count == std::numeric_limits<qint16>::max() ? count : qint16(count + 1);
}

} // namespace settings
