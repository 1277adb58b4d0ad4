#include "settings/LiveCopies.h"

#include "settings/CountText.h"
#include "settings/Posix.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

Fd OpenMarkerFolder(const QString &appName)
{
    const Fd store(OpenStoreFolder(appName, true));
    if (!store.Valid())
        return Fd();
    Fd folder(OpenSubfolder(store.Get(), qPrintable(MarkerFolderName())));
    if (folder.Valid())
        return folder;
    // Taken before the line is built: reading the environment for it takes
    // a lock, and a wait for that lock may leave errno changed, and with it
    // the kind of problem the line is said once for.
    const int error = errno;
    const QString why = ErrorText();
    // A folder that cannot be written is said once, with the rest of it.
    ReportOnce(error == ELOOP || error == ENOTDIR ? QStringLiteral("markers") : QStringLiteral("unwritable"),
               QStringLiteral("%1/%2: cannot be used as the folder of running copies (%3); only this copy is counted")
                   .arg(StoreDirectory(appName), MarkerFolderName(), why));
    errno = error;
    return folder;
}

// Whether the marker is still the file its name leads to: a count that
// found it unlocked has removed it, or something else took the name.
bool StillAtItsName(int folder, const QByteArray &name, int marker)
{
    struct stat own = {};
    struct stat named = {};
    return ::fstat(marker, &own) == 0 && own.st_nlink > 0 &&
        ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == own.st_dev &&
        named.st_ino == own.st_ino;
}

} // namespace

bool IsMarkerName(QStringView name)
{
    if (name.endsWith(u".new"))
        name.chop(4);
    const qsizetype dash = name.indexOf(u'-');
    if (dash <= 0 || name.size() - dash - 1 != 8)
        return false;
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    return std::all_of(name.begin(), name.begin() + dash, digit) &&
        std::all_of(name.begin() + dash + 1, name.end(), [&](QChar c) { return digit(c) || (c >= u'a' && c <= u'f'); });
}

bool LiveCopies::Enter(int folder)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QStringLiteral("%1-%2")
                                 .arg(::getpid())
                                 .arg(qulonglong(QRandomGenerator::system()->generate()), 8, 16, QChar(u'0'));
        const QByteArray native = Native(name);
        // Made under its own name, with no rename to publish it: one
        // metadata change less on the way to the window, on every disk.
        StoreCalls::Call("open");
        Fd marker(::openat(folder, native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!marker.Valid()) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (m_afterCreate)
            m_afterCreate(name);
        // Until it is locked a count takes it for a dead copy's and removes
        // it while holding a lock of its own on it. So either this lock
        // fails (that count removes it) or the marker is found gone from
        // its name; either way another name is tried. Empty, it counts for
        // nobody meanwhile.
        StoreCalls::Call("flock");
        if (::flock(marker.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        StoreCalls::Call("stat");
        if (!StillAtItsName(folder, native, marker.Get()))
            continue;
        m_marker = marker.Take();
        m_name = name;
        m_folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        return true;
    }
    return false;
}

void LiveCopies::SetAfterCreate(std::function<void(const QString &)> hook)
{
    m_afterCreate = std::move(hook);
}

std::optional<qint16> LiveCopies::Join(const QString &appName, FileLock &countLock)
{
    const Fd folder(OpenMarkerFolder(appName));
    {
        const std::lock_guard guard(m_mutex);
        if (m_left)
            return std::nullopt;
        // Without a marker of its own the copy still counts itself; the
        // others cannot see it.
        if (!folder.Valid() || !Enter(folder.Get())) {
            m_counted = true;
            return qint16(1);
        }
    }
    // Without the count lock two copies starting together could count each
    // other as not yet numbered and take the same number; a lock that
    // cannot be had at all has been said, and the count goes on without.
    const bool locked = countLock.Lock();
    const int others = Count(appName, locked ? &countLock : nullptr);
    std::optional<qint16> number;
    {
        const std::lock_guard guard(m_mutex);
        // Numbered from here on. The byte needs no fsync: a marker means
        // nothing once its copy is gone.
        if (!m_left) {
            if (::pwrite(m_marker, "1", 1, 0) != 1) {
                // Before the folder's name, which reads the environment.
                const QString why = ErrorText();
                ReportOnce(QStringLiteral("marker-write"),
                           QStringLiteral("%1: cannot mark this copy as counted (%2); later copies may take its "
                                          "number")
                               .arg(StoreDirectory(appName), why));
            }
            number = RaiseCount(qint16(qMin(others, 32767)));
            m_counted = true;
        }
    }
    if (locked)
        countLock.Unlock();
    return number;
}

void LiveCopies::Leave()
{
    const std::lock_guard guard(m_mutex);
    m_left = true;
    m_counted = false;
    if (m_marker < 0)
        return;
    // The name goes first, so that no later count opens it; the lock goes
    // with the descriptor.
    if (m_folder >= 0) {
        ::unlinkat(m_folder, Native(m_name).constData(), 0);
        ::close(m_folder);
        m_folder = -1;
    }
    ::close(m_marker);
    m_marker = -1;
}

int LiveCopies::Count(const QString &appName, FileLock *held)
{
    const Fd folder(OpenMarkerFolder(appName));
    QString own;
    bool ownCounted = false;
    {
        const std::lock_guard guard(m_mutex);
        own = m_name;
        ownCounted = m_counted;
    }
    if (!folder.Valid())
        return ownCounted ? 1 : 0;
    // A descriptor of its own: a dup would share the read position.
    // Each call on the folder is timed on its own, as everywhere in the
    // store: many markers on a slow disk are many calls, not one long one.
    StoreCalls::Call("open");
    DIR *dir = ::fdopendir(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return ownCounted ? 1 : 0;
    int alive = 0;
    while (const dirent *entry = (StoreCalls::Call("readdir"), ::readdir(dir))) {
        if (held)
            held->Step();
        const QString name = QFile::decodeName(entry->d_name);
        if (name == own || !IsMarkerName(name))
            continue;
        struct stat info = {};
        StoreCalls::Call("stat");
        if (::fstatat(folder.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !IsOwnPlainFile(info))
            continue;
        StoreCalls::Call("open");
        const Fd marker(::openat(folder.Get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!marker.Valid() || ::fstat(marker.Get(), &info) != 0 || !IsOwnPlainFile(info))
            continue;
        StoreCalls::Call("flock");
        if (::flock(marker.Get(), LOCK_SH | LOCK_NB) != 0) {
            // Held: a copy that lives. Counted once it has its number.
            if (errno == EWOULDBLOCK && info.st_size > 0 && !name.endsWith(QStringLiteral(".new")))
                ++alive;
            continue;
        }
        // Nobody holds it: its copy is gone. Removed while we hold it, so
        // no copy can be counted by it meanwhile.
        StoreCalls::Call("unlink");
        ::unlinkat(folder.Get(), entry->d_name, 0);
    }
    StoreCalls::Call("close");
    ::closedir(dir);
    return alive + (ownCounted ? 1 : 0);
}

} // namespace settings
