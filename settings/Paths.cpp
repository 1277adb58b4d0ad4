#include "settings/Paths.h"

#include "resources/VersionInfo.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace settings {

namespace {

// A relative value is none: a root process would otherwise write /.config.
QString AbsoluteFromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    return value.startsWith('/') ? QFile::decodeName(value) : QString();
}

} // namespace

QString AppName()
{
    return versioninfo::ApplicationTitle();
}

QString XdgHome(const char *variable, const QString &fallbackBelowHome)
{
    if (QString folder = AbsoluteFromEnvironment(variable); !folder.isEmpty())
        return folder;
    QString home = AbsoluteFromEnvironment("HOME");
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    if (home.isEmpty() && ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        home = QFile::decodeName(found->pw_dir);
    return home.isEmpty() ? QString() : home + u'/' + fallbackBelowHome;
}

QString StoreDirectory(const QString &appName)
{
    const QString config = XdgHome("XDG_CONFIG_HOME", QStringLiteral(".config"));
    return config.isEmpty() ? QString() : config + u'/' + appName;
}

} // namespace settings
