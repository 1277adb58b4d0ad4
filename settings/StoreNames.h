#pragma once

#include <QString>

namespace settings {

// The names the program's two entries and its files are kept under. Every
// caller and every test takes them from here, so each is spelled once.

// The application name: the application title.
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

// Where the store lives: <config home>/<appName>/, the config home being
// $XDG_CONFIG_HOME when it is an absolute path and ~/.config otherwise (a
// relative or empty value is not a valid one). The home is $HOME when it
// is an absolute path, else the password database's. Empty when no home
// can be found at all.
QString ConfigHome();
QString StoreDirectory(const QString &appName);
QString StoreFileName(const QString &appName);
QString StoreFilePath(const QString &appName);
// Held across every change of the file, fsync included.
QString StoreLockFileName();
// Held only while a starting copy takes its number: never across a write.
QString CountLockFileName();
// One marker per running copy.
QString MarkerFolderName();

} // namespace settings
