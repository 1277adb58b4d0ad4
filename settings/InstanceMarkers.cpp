#include "settings/InstanceMarkers.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

const QString Joining = QStringLiteral(".joining");
const QString Alive = QStringLiteral(".alive");
const QString Leaving = QStringLiteral(".leaving");
const QString Reaping = QStringLiteral(".reaping");

constexpr int DyingCopyWaitMs = 250;

QByteArray Native(const QString &name)
{
    return QFile::encodeName(name);
}

QString FolderPath(const QString &appName)
{
    return StoreDirectory(appName) + u'/' + MarkerFolderName();
}

// running/, never through a link; reported once when it cannot be used.
Fd OpenMarkerFolder(const QString &appName, bool create)
{
    const Fd store(OpenStoreFolder(appName, create));
    if (!store.Valid())
        return Fd();
    Fd folder(OpenSubfolder(store.Get(), qPrintable(MarkerFolderName()), create));
    if (folder.Valid() || (!create && errno == ENOENT))
        return folder;
    // A link or a file in its place is reported on its own; anything else
    // is the folder being read-only, said once with the rest of it.
    if (errno == ELOOP || errno == ENOTDIR)
        ReportOnce(QStringLiteral("markers"),
                   QStringLiteral("%1: not a folder of this program's own (%2); a copy that is killed stays in the "
                                  "count")
                       .arg(FolderPath(appName), QString::fromLocal8Bit(strerror(errno))));
    else
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot create the folder for running copies (%2); a copy that is killed "
                                  "stays in the count")
                       .arg(FolderPath(appName), QString::fromLocal8Bit(strerror(errno))));
    return folder;
}

// The markers in a state: names of our own shape that are plain files of
// this user's, looked at without following links.
QStringList Markers(int folder, const QString &state)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]+-[0-9a-f]{8}\\.[a-z]+$"));
    QStringList found;
    // A descriptor of its own: a dup would share the read position, and a
    // second listing would start at the end of the first.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return found;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return found;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        struct stat info = {};
        if (name.endsWith(state) && shape.match(name).hasMatch() &&
            ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && IsOwnPlainFile(info))
            found.push_back(name);
    }
    ::closedir(dir);
    return found;
}

// Opens a marker of another copy and takes its lock; -1 while its owner
// lives, or when the name is not a plain file of ours by the time it opens.
// With waitMs, a lock still held is waited for that long.
int LockIfAbandoned(int folder, const QString &name, int waitMs = 0)
{
    const int fd = ::openat(folder, Native(name).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !IsOwnPlainFile(info)) {
        ::close(fd);
        return -1;
    }
    for (int waited = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++waited) {
        if (errno != EWOULDBLOCK || waited >= waitMs) {
            ::close(fd);
            return -1;
        }
        const timespec pause{0, 1'000'000L};
        ::nanosleep(&pause, nullptr);
    }
    return fd;
}

QByteArray ReadAll(int fd)
{
    QByteArray data(128, '\0');
    const ssize_t n = ::pread(fd, data.data(), data.size(), 0);
    data.resize(n > 0 ? n : 0);
    return data.trimmed();
}

bool WriteAll(int fd, const QString &text)
{
    const QByteArray data = text.toUtf8();
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, data.constData(), data.size(), 0) == data.size();
}

QString WithState(const QString &name, const QString &state)
{
    return name.left(name.lastIndexOf(u'.')) + state;
}

bool Rename(int folder, const QString &from, const QString &to)
{
    return ::renameat(folder, Native(from).constData(), folder, Native(to).constData()) == 0;
}

void Unlink(int folder, const QString &name)
{
    ::unlinkat(folder, Native(name).constData(), 0);
}

} // namespace

void SettleInterruptedMarkers(const QString &appName, const QString &storedCount, bool underLock)
{
    const Fd folder = OpenMarkerFolder(appName, false);
    if (!folder.Valid())
        return;
    // Only a copy inside a count operation, so holding the store lock, has
    // a marker in a passing state. One still locked while we hold the store
    // lock belongs to a copy that is dying: the kernel drops a dead copy's
    // locks one file at a time, the store lock possibly first. Its marker
    // must be settled now, before the count changes, so it is waited for.
    const int waitMs = underLock ? DyingCopyWaitMs : 0;
    for (const QString &state : {Joining, Leaving, Reaping}) {
        for (const QString &name : Markers(folder.Get(), state)) {
            const int fd = LockIfAbandoned(folder.Get(), name, waitMs);
            if (fd < 0)
                continue;
            // Only count operations change the count, and each settles
            // first: the count reads as the note exactly when the write
            // happened. When the note equals the count as it was, both
            // answers leave the same count and the same number of dead
            // markers. An empty note: the copy died before it even tried.
            const QByteArray note = ReadAll(fd);
            const bool written = !note.isEmpty() && QString::fromUtf8(note) == storedCount;
            const bool stillCounted = state == Joining ? written : !written;
            if (stillCounted)
                Rename(folder.Get(), name, WithState(name, Alive));
            else
                Unlink(folder.Get(), name);
            ::close(fd);
        }
    }
}

DeadMarkers::DeadMarkers(const QString &appName)
    : m_folder(OpenMarkerFolder(appName, false))
{
    if (!m_folder.Valid())
        return;
    for (const QString &name : Markers(m_folder.Get(), Alive)) {
        const int fd = LockIfAbandoned(m_folder.Get(), name);
        if (fd >= 0)
            m_claimed.push_back({name, fd});
    }
}

DeadMarkers::~DeadMarkers()
{
    Finish(false);
}

bool DeadMarkers::HandOver(QString *name, int *fd)
{
    if (m_claimed.empty())
        return false;
    *name = m_claimed.back().name;
    *fd = m_claimed.back().fd;
    m_claimed.pop_back();
    return true;
}

void DeadMarkers::Claim(const QString &repairedCount)
{
    for (auto it = m_claimed.begin(); it != m_claimed.end();) {
        // The note first: killed before the rename, it is still .alive.
        const QString reaping = WithState(it->name, Reaping);
        if (!WriteAll(it->fd, repairedCount) || !Rename(m_folder.Get(), it->name, reaping)) {
            ::close(it->fd);
            it = m_claimed.erase(it);
            continue;
        }
        it->name = reaping;
        ++it;
    }
}

void DeadMarkers::Finish(bool repaired)
{
    for (const Claimed &claimed : m_claimed) {
        if (repaired)
            Unlink(m_folder.Get(), claimed.name);
        else if (claimed.name.endsWith(Reaping))
            Rename(m_folder.Get(), claimed.name, WithState(claimed.name, Alive));
        ::close(claimed.fd);
    }
    m_claimed.clear();
}

InstanceMarker::~InstanceMarker()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceMarker::Create(const QString &appName, const QString &raisedCount)
{
    m_folder = OpenMarkerFolder(appName, true);
    if (!m_folder.Valid())
        return false;
    m_name = QStringLiteral("%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) +
        Joining;
    m_fd =
        ::openat(m_folder.Get(), Native(m_name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || !WriteAll(m_fd, raisedCount)) {
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1/%2: cannot create this copy's marker (%3); a copy that is killed stays in the "
                                  "count")
                       .arg(FolderPath(appName), m_name, QString::fromLocal8Bit(strerror(errno))));
        if (m_fd >= 0) {
            ::close(m_fd);
            Unlink(m_folder.Get(), m_name);
        }
        m_fd = -1;
        return false;
    }
    return true;
}

bool InstanceMarker::Adopt(const QString &appName, DeadMarkers &dead)
{
    m_folder = OpenMarkerFolder(appName, false);
    QString name;
    int fd = -1;
    if (!m_folder.Valid() || !dead.HandOver(&name, &fd))
        return false;
    m_name = QStringLiteral("%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) +
        Alive;
    if (!Rename(m_folder.Get(), name, m_name)) {
        // Left as it was, dead and counted, for a later start.
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool InstanceMarker::RenameTo(const QString &state)
{
    const QString next = WithState(m_name, state);
    if (!Rename(m_folder.Get(), m_name, next))
        return false;
    m_name = next;
    return true;
}

void InstanceMarker::MarkCounted()
{
    if (m_fd >= 0)
        RenameTo(Alive);
}

void InstanceMarker::MarkLeaving(const QString &loweredCount)
{
    if (m_fd < 0)
        return;
    // The note goes first: a copy killed before the rename is still .alive,
    // and so still counted, which is true.
    WriteAll(m_fd, loweredCount);
    RenameTo(Leaving);
}

void InstanceMarker::Release(bool counted)
{
    if (m_fd < 0)
        return;
    if (counted)
        RenameTo(Alive);
    else
        Unlink(m_folder.Get(), m_name);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace settings
