#include "settings/Paths.h"

#include "resources/VersionInfo.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace settings {

namespace {

// A relative value is none: a root process would otherwise write /.config.
QByteArray AbsoluteFromEnvironment(const char *name)
{
    const QByteArray value = qgetenv(name);
    return value.startsWith('/') ? value : QByteArray();
}

// Root passes every folder's modes, so a home of another user's (sudo keeps HOME) would get
// folders and files of root's that the user's own copies could never open again. For root, a
// folder is another's when the nearest part of it that exists is not root's.
bool AnotherUsersForRoot(QByteArray path)
{
    if (::geteuid() != 0)
        return false;
    struct stat info = {};
    while (::stat(path.constData(), &info) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || path.lastIndexOf('/') <= 0)
            return false; // a folder that cannot be looked at fails at its open
        path.truncate(path.lastIndexOf('/'));
    }
    return info.st_uid != 0;
}

// The first of $<variable>, $HOME/<below> and the password database's home/<below> that is
// absolute and, with passOverOthers, not another user's for root.
QByteArray FindXdgHome(const char *variable, const QByteArray &fallbackBelowHome, bool passOverOthers)
{
    const QByteArray home = AbsoluteFromEnvironment("HOME");
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    const bool known = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/';
    QByteArray passedOver, chosen;
    for (const QByteArray &folder : {AbsoluteFromEnvironment(variable),
                                     home.isEmpty() ? QByteArray() : home + '/' + fallbackBelowHome,
                                     known ? found->pw_dir + ('/' + fallbackBelowHome) : QByteArray()}) {
        if (folder.isEmpty())
            continue;
        if (!passOverOthers || !AnotherUsersForRoot(folder)) {
            chosen = folder;
            break;
        }
        if (passedOver.isEmpty())
            passedOver = folder;
    }
    if (!passedOver.isEmpty())
        qCWarning(lcSettings).noquote()
            << QFile::decodeName(passedOver) + QStringLiteral(" belongs to another user and this copy runs as root: using ") +
                (chosen.isEmpty() ? QStringLiteral("no folder") : QFile::decodeName(chosen)) + QStringLiteral(" instead");
    return chosen;
}

} // namespace

QString AppName()
{
    return versioninfo::ApplicationTitle();
}

QString XdgHome(const char *variable, const QString &fallbackBelowHome)
{
    return QFile::decodeName(FindXdgHome(variable, QFile::encodeName(fallbackBelowHome), false));
}

QByteArray NativeStoreDirectory(const QString &appName)
{
    // Found once, at the store's first call on its own thread: for root that takes a look at
    // the disk, never to be made again on the window's thread or on a folder that has stopped
    // answering since. Never destroyed: the store's thread may ask as the program ends.
    static const QByteArray *const config = new QByteArray(FindXdgHome("XDG_CONFIG_HOME", ".config", true));
    return config->isEmpty() ? QByteArray() : *config + '/' + QFile::encodeName(appName);
}

QString StoreDirectory(const QString &appName)
{
    return QFile::decodeName(NativeStoreDirectory(appName));
}

} // namespace settings
