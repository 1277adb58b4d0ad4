#include "settings/Paths.h"

#include "resources/VersionInfo.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace settings {

namespace {

// A relative value is none: a root process would otherwise write /.config.
QByteArray AbsoluteFromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    return value.startsWith('/') ? value : QByteArray();
}

QByteArray NativeXdgHome(const char *variable, const QByteArray &fallbackBelowHome)
{
    if (QByteArray folder = AbsoluteFromEnvironment(variable); !folder.isEmpty())
        return folder;
    QByteArray home = AbsoluteFromEnvironment("HOME");
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    if (home.isEmpty() && ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        home = found->pw_dir;
    return home.isEmpty() ? QByteArray() : home + '/' + fallbackBelowHome;
}

} // namespace

QString AppName()
{
    return versioninfo::ApplicationTitle();
}

QString XdgHome(const char *variable, const QString &fallbackBelowHome)
{
    return QFile::decodeName(NativeXdgHome(variable, QFile::encodeName(fallbackBelowHome)));
}

QByteArray NativeStoreDirectory(const QString &appName)
{
    const QByteArray config = NativeXdgHome("XDG_CONFIG_HOME", ".config");
    return config.isEmpty() ? QByteArray() : config + '/' + QFile::encodeName(appName);
}

QString StoreDirectory(const QString &appName)
{
    return QFile::decodeName(NativeStoreDirectory(appName));
}

} // namespace settings
