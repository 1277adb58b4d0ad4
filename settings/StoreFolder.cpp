/*
 * Finds an application's store folder from the environment or the password database, and opens it
 * and folders inside it as descriptors. Paths build on ConfigHome(): when that is empty,
 * StoreDirectory() is empty too, and OpenStoreFolder() answers -1. Fd owns one descriptor at a
 * time and gives it up only by a move or Take().
 */
#include "settings/StoreFolder.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSettings, "tallyvex.settings")

namespace settings {

namespace {

QString AbsoluteFromEnvironment(const char *name)
{
    // An unset variable reads as empty and fails the slash test just as "conf" does, so callers
    // need only check for an empty result.
    const QByteArray value = qgetenv(name);
    return value.startsWith('/') ? QFile::decodeName(value) : QString();
}

QString Home()
{
    const QString home = AbsoluteFromEnvironment("HOME");
    if (!home.isEmpty())
        return home;
    // Without HOME a root process would otherwise write /.config.
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null. The entry's
    // strings lie in buffer, so pw_dir is decoded before that goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QString();
}

// mkdir -p, each folder it makes private to this user.
bool MakePath(const QByteArray &path)
{
    // The search starts at 1 to pass over the root slash: /a/b makes /a, then /a/b once no slash
    // is left.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

} // namespace

QString ConfigHome()
{
    const QString xdg = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return xdg;
    const QString home = Home();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}

QString StoreDirectory(const QString &appName)
{
    const QString config = ConfigHome();
    return config.isEmpty() ? QString() : config + u'/' + appName;
}

QString StoreFileName(const QString &appName)
{
    return appName + QStringLiteral(".conf");
}

QString StoreFilePath(const QString &appName)
{
    return StoreDirectory(appName) + u'/' + StoreFileName(appName);
}

QString StoreLockFileName()
{
    return QStringLiteral("store.flock");
}

QString MarkerFolderName()
{
    return QStringLiteral("running");
}

int OpenStoreFolder(const QString &appName, bool create)
{
    const QString directory = StoreDirectory(appName);
    if (directory.isEmpty()) {
        ReportOnce(QStringLiteral("no-home"),
                   QStringLiteral("neither XDG_CONFIG_HOME nor a home folder is known; settings are not saved"));
        return -1;
    }
    const QByteArray native = QFile::encodeName(directory);
    if (create)
        MakePath(native);
    // The open decides, whatever MakePath() returned: a missing folder or something else at the
    // name gives -1.
    return ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenSubfolder(int folder, const char *name, bool create)
{
    if (create)
        ::mkdirat(folder, name, 0700);
    return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsOwnPlainFile(const struct stat &info)
{
    // With a second hard link, a write or truncation would also change the file under its other
    // name.
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Fd &Fd::operator=(Fd &&other) noexcept
{
    // Moving an Fd onto itself would otherwise close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.Take();
    }
    return *this;
}

void ReportOnce(const QString &problem, const QString &message)
{
    static QSet<QString> reported;
    if (reported.contains(problem))
        return;
    reported.insert(problem);
    qCWarning(lcSettings).noquote() << message;
}

} // namespace settings
