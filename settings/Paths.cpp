#include "settings/Paths.h"

#include "resources/VersionInfo.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace settings {

namespace {

QString AbsoluteFromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    return value.startsWith('/') ? QFile::decodeName(value) : QString();
}

QString Home()
{
    // A relative HOME is no home: without this a root process would write /.config.
    if (QString home = AbsoluteFromEnvironment("HOME"); !home.isEmpty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QString();
}

} // namespace

QString XdgHome(const char *variable, const QString &fallbackBelowHome)
{
    if (QString value = AbsoluteFromEnvironment(variable); !value.isEmpty())
        return value;
    const QString home = Home();
    return home.isEmpty() ? QString() : home + u'/' + fallbackBelowHome;
}

QString AppName()
{
    return versioninfo::ApplicationTitle();
}

QString ConfigHome()
{
    return XdgHome("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString StoreDirectory(const QString &appName)
{
    const QString config = ConfigHome();
    return config.isEmpty() ? QString() : config + u'/' + appName;
}

} // namespace settings
