#include "settings/Posix.h"

#include "settings/StoreNames.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSettings, "tallyvex.settings")

namespace settings {

namespace {

// mkdir -p, each folder it makes private to this user.
bool MakePath(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
    }
}

} // namespace

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Fd &Fd::operator=(Fd &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.Take();
    }
    return *this;
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

QString ErrorText()
{
    return ErrorText(errno);
}

bool WriteAll(int fd, const QByteArray &data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool ReadAll(int fd, qint64 limit, QByteArray *data, bool *tooLarge)
{
    *tooLarge = false;
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return false;
    if (info.st_size > limit) {
        *tooLarge = true;
        return true;
    }
    data->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data->append(buffer, n);
            // It may grow while read.
            if (data->size() > limit) {
                *tooLarge = true;
                return true;
            }
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

int OpenStoreFolder(const QString &appName, bool create)
{
    const QString directory = StoreDirectory(appName);
    if (directory.isEmpty()) {
        ReportOnce(QStringLiteral("no-home"),
                   QStringLiteral("neither XDG_CONFIG_HOME nor a home folder is known; settings are not saved"));
        return -1;
    }
    const QByteArray native = Native(directory);
    if (create)
        MakePath(native);
    return ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenSubfolder(int folder, const char *name, bool create)
{
    if (create)
        ::mkdirat(folder, name, 0700);
    return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int CreateNew(int folder, const QString &name, int flags)
{
    return ::openat(folder, Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags,
                    0600);
}

bool IsOwnPlainFile(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

QString MoveAside(int folder, const QString &name)
{
    const QString aside = name + QStringLiteral(".damaged-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (::renameat(folder, Native(name).constData(), folder, Native(aside).constData()) != 0)
        return QString();
    return aside;
}

QString PasswordDatabaseHome()
{
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QString();
}

void StartThread(std::function<void()> run)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread(std::move(run)).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ReportOnce(const QString &problem, const QString &message)
{
    // The store's work runs on threads of its own as well as the caller's.
    static std::mutex mutex;
    static QSet<QString> reported;
    {
        const std::lock_guard guard(mutex);
        if (reported.contains(problem))
            return;
        reported.insert(problem);
    }
    qCWarning(lcSettings).noquote() << message;
}

} // namespace settings
