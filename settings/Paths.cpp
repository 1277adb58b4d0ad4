#include "settings/Paths.h"

#include "resources/VersionInfo.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <cerrno>
#include <mutex>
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

// Once per folder passed over. Never destroyed: the store's thread may ask as the program ends.
void SayPassedOver(const QByteArray &folder, const QByteArray &chosen)
{
    static auto *const mutex = new std::mutex;
    static auto *const said = new QSet<QByteArray>;
    const std::lock_guard guard(*mutex);
    if (!said->contains(folder)) {
        said->insert(folder);
        qCWarning(lcSettings).noquote()
            << QFile::decodeName(folder) + QStringLiteral(" belongs to another user and this copy runs as root: using ") +
                (chosen.isEmpty() ? QStringLiteral("no folder") : QFile::decodeName(chosen)) + QStringLiteral(" instead");
    }
}

QByteArray NativeXdgHome(const char *variable, const QByteArray &fallbackBelowHome)
{
    const QByteArray home = AbsoluteFromEnvironment("HOME");
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    const bool known = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/';
    QByteArray passedOver;
    for (const QByteArray &folder : {AbsoluteFromEnvironment(variable),
                                     home.isEmpty() ? QByteArray() : home + '/' + fallbackBelowHome,
                                     known ? found->pw_dir + ('/' + fallbackBelowHome) : QByteArray()}) {
        if (folder.isEmpty())
            continue;
        if (!AnotherUsersForRoot(folder)) {
            if (!passedOver.isEmpty())
                SayPassedOver(passedOver, folder);
            return folder;
        }
        if (passedOver.isEmpty())
            passedOver = folder;
    }
    if (!passedOver.isEmpty())
        SayPassedOver(passedOver, {});
    return {};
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
