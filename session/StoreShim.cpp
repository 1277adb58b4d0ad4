/*
 * Keeps small files in a folder through POSIX descriptors instead of whole paths. A folder is
 * opened and checked first, and its descriptor is then the dirFd under which files are read,
 * replaced or removed by name, so a folder renamed meanwhile does not redirect those calls.
 * Nothing is remembered between calls. Failures come back as errno for the folder, a kind and text
 * for a read, and a bool for a write or removal.
 */
#include "session/StoreShim.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

// Owns one descriptor, with -1 for none, so every early return closes it. Copying is barred
// because two owners would close the same number twice.
class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    // The new descriptor must not be the one already held, which is closed first.
    void Reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString Why(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only write access by others counts: 0755 passes, while 0775 leaves 020 after the mask and is
// refused.
bool Private(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// One step down from parent, made 0700 when absent.
int OpenStep(int parent, const QByteArray &name, int flags)
{
    flags |= O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = ::openat(parent, name.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        // EEXIST means another process made the folder since the first try, so the second open
        // below can use it.
        if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
            return -1;
        fd = ::openat(parent, name.constData(), flags);
    }
    return fd;
}

} // namespace

QString XdgHome(const char *variable, const QString &fallbackBelowHome)
{
    const QString set = qEnvironmentVariable(variable);
    // An unset or empty variable is not an absolute path either and falls through to the home.
    if (QDir::isAbsolutePath(set))
        return set;
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        if (const passwd *entry = ::getpwuid(::getuid()))
            home = QString::fromLocal8Bit(entry->pw_dir);
    }
    return home + u'/' + fallbackBelowHome;
}

int OpenPrivateFolder(const QString &path)
{
    if (!QDir::isAbsolutePath(path)) {
        errno = EINVAL;
        return -1;
    }
    // A home reached through a link (/home on another disk) is the user's
    // own doing; only the folder itself must be no link.
    const QStringList steps = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.Get() < 0)
        return -1;
    // For /a/b/c the steps are a, b and c, each opened from the one before; only c, at i = 2, gets
    // O_NOFOLLOW.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        Fd next(OpenStep(at.Get(), QFile::encodeName(steps.at(i)), i + 1 == steps.size() ? O_NOFOLLOW : 0));
        if (next.Get() < 0)
            return -1;
        at.Reset(next.Release());
    }
    struct stat info{};
    if (::fstat(at.Get(), &info) != 0)
        return -1;
    if (!Private(info)) {
        errno = EPERM;
        return -1;
    }
    // Released so that the destructor leaves it open; the caller must close it.
    return at.Release();
}

FileRead ReadOwnFile(int dirFd, const QByteArray &name, qint64 cap)
{
    // O_NONBLOCK keeps a FIFO put at this name from blocking the open; O_NOFOLLOW makes a link
    // fail with ELOOP.
    Fd file(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return {FileRead::Absent, {}, {}};
        if (error == ELOOP)
            return {FileRead::NotOurs, {}, QStringLiteral("a link")};
        return {FileRead::Failed, {}, Why(error)};
    }
    // Asked of the open descriptor, not the name, so the file checked is the one read.
    struct stat info{};
    if (::fstat(file.Get(), &info) != 0)
        return {FileRead::Failed, {}, Why(errno)};
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
        return {FileRead::NotOurs, {}, QStringLiteral("not a plain file of this user's")};
    if (info.st_size > cap)
        return {FileRead::TooLarge, {}, QStringLiteral("larger than %1 bytes").arg(cap)};
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {FileRead::Failed, {}, Why(errno)};
        if (got == 0)
            break;
        // The file may have grown since fstat. With a cap of 100 and 80 bytes held, 30 more are
        // refused; exactly 100 pass.
        if (bytes.size() + got > cap)
            return {FileRead::TooLarge, {}, QStringLiteral("larger than %1 bytes").arg(cap)};
        bytes.append(buffer, got);
    }
    return {FileRead::Read, bytes, {}};
}

bool WriteFileAtomically(int dirFd, const QByteArray &name, QByteArrayView bytes, QString *why)
{
    const QByteArray temporary = name + ".new-" + QByteArray::number(qint64(::getpid()));
    ::unlinkat(dirFd, temporary.constData(), 0); // left by a copy of this pid that was killed
    Fd file(::openat(dirFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Takes the error by value, since unlinkat may change errno. When the open itself failed,
    // nothing is removed.
    const auto fail = [&](int error) {
        if (why)
            *why = Why(error);
        if (file.Get() >= 0)
            ::unlinkat(dirFd, temporary.constData(), 0);
        return false;
    };
    if (file.Get() < 0)
        return fail(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(file.Get(), bytes.data() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a full disk, or the loop might never end.
        if (put <= 0)
            return fail(put < 0 ? errno : ENOSPC);
        done += put;
    }
    // The data must reach the disk before the rename, or a crash could leave name leading to an
    // incomplete file.
    if (::fdatasync(file.Get()) != 0)
        return fail(errno);
    if (::renameat(dirFd, temporary.constData(), dirFd, name.constData()) != 0)
        return fail(errno);
    return true;
}

bool RemoveOwnFile(int dirFd, const QByteArray &name)
{
    struct stat info{};
    // A link is examined itself, fails the plain-file test and stays. An absent file counts as
    // removed.
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
}

} // namespace settings
