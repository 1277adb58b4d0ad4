/*
 * Works out where an application's store lies and what the files in it are called. Paths grow from
 * ConfigHome() through StoreDirectory() to StoreFilePath(), and the environment is read afresh on
 * each call.
 */
#include "settings/StoreNames.h"

#include "settings/Posix.h"

#include "resources/VersionInfo.h"

#include <QFile>

namespace settings {

namespace {

QString AbsoluteFromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    // Unset, empty and relative values all come back empty, so ConfigHome() moves on to its next
    // source.
    return value.startsWith('/') ? QFile::decodeName(value) : QString();
}

} // namespace

QString AppName()
{
    return versioninfo::ApplicationTitle();
}

QString ConfigHome()
{
    const QString xdg = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return xdg;
    QString home = AbsoluteFromEnvironment("HOME");
    // Without HOME a root process would otherwise write /.config.
    if (home.isEmpty())
        home = PasswordDatabaseHome();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}

QString StoreDirectory(const QString &appName)
{
    const QString config = ConfigHome();
    // An empty config home stays empty here; joined anyway, it would give /<appName> in the root
    // folder.
    return config.isEmpty() ? QString() : config + u'/' + appName;
}

QString StoreFileName(const QString &appName)
{
    return appName + QStringLiteral(".conf");
}

QString StoreFilePath(const QString &appName)
{
    // With /srv/conf and demo this gives /srv/conf/demo/demo.conf.
    return StoreDirectory(appName) + u'/' + StoreFileName(appName);
}

QString StoreLockFileName()
{
    return QStringLiteral("store.flock");
}

QString CountLockFileName()
{
    return QStringLiteral("count.flock");
}

QString MarkerFolderName()
{
    return QStringLiteral("running");
}

} // namespace settings
