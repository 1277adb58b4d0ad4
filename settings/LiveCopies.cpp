#include "settings/LiveCopies.h"

#include "settings/FileLock.h"
#include "settings/Paths.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace settings {

namespace {

// Whether a folder could not be had for want of room: then no marker can be made either.
bool DiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// The folder of markers, or none with errno set.
Fd OpenMarkerFolder()
{
    Fd store(OpenStoreFolder(true));
    if (!store.Valid())
        return store;
    const QByteArray name = Native(MarkerFolderName);
    // Why it could not be made, which the open's ENOENT would hide.
    const int made = MakeFolderAt(store.Get(), name) || errno == EEXIST ? 0 : errno;
    Fd folder(OpenAt(store.Get(), name, O_RDONLY | O_DIRECTORY));
    if (folder.Valid())
        return folder;
    // Taken before the line is built: reading the environment for it may change errno.
    const int error = errno == ENOENT && made ? made : errno;
    // Said by Join, which shows no number.
    if (DiskFull(error)) {
        errno = error;
        return folder;
    }
    errno = error;
    const QString why = ErrorText();
    // A folder that cannot be written is said once, with the rest of it.
    ReportOnce(error == ELOOP || error == ENOTDIR ? QStringLiteral("markers") : QStringLiteral("unwritable"),
               QStringLiteral("%1/%2: cannot be used as the folder of running copies (%3); only this copy is counted")
                   .arg(StoreDirectory(AppName()), MarkerFolderName, why));
    errno = error;
    return folder;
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
        const QByteArray name = QByteArray::number(::getpid()) + '-' +
            QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
        Fd marker(OpenAt(folder, name, O_RDWR | O_CREAT | O_EXCL));
        if (!marker.Valid() && errno == EEXIST)
            continue;
        if (!marker.Valid())
            return false;
        if (m_afterCreate)
            m_afterCreate(QString::fromLatin1(name));
        // Until locked a count takes it for a dead copy's and removes it while holding a
        // lock of its own on it: then this lock fails, or the name leads elsewhere.
        struct stat own = {}, named = {};
        const bool locked = TryFlock(marker.Get(), LOCK_EX);
        if (!locked && errno != EWOULDBLOCK) {
            // Locks do not work here (ENOLCK: NFS without its lock service). A marker
            // left would never be removed, as no count can lock it either.
            const int error = errno;
            UnlinkAt(folder, name);
            errno = error;
            return false;
        }
        if (!locked || !StatAt(marker.Get(), {}, &own) || !StatAt(folder, name, &named) ||
            named.st_dev != own.st_dev || named.st_ino != own.st_ino)
            continue;
        m_marker.Reset(marker.Take());
        m_name = name;
        m_folder.Reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        return true;
    }
    errno = EEXIST;
    return false;
}

std::optional<qint16> LiveCopies::Join(FileLock &countLock)
{
    const Fd folder(OpenMarkerFolder());
    const int folderError = errno;
    const auto unnumbered = [&](const char *what) {
        const QString why = ErrorText();
        ReportOnce(QStringLiteral("marker"),
                   QStringLiteral("%1/%2: cannot %3 (%4); its number is not shown")
                       .arg(StoreDirectory(AppName()), MarkerFolderName, QLatin1String(what), why));
    };
    {
        const std::lock_guard guard(m_mutex);
        if (m_left)
            return std::nullopt;
        // A full disk: as with a marker that cannot be made, a number others cannot see could be
        // shown twice. Any other folder that cannot be used has been said: this copy is alone.
        if (!folder.Valid() && !DiskFull(folderError)) {
            m_counted = true;
            return qint16(1);
        }
        errno = folderError;
        if (!folder.Valid() || !Enter(folder.Get())) {
            unnumbered("make this copy's marker");
            return std::nullopt;
        }
    }
    // Without the count lock two copies starting together could count each other as not
    // yet numbered and take the same number: then none is shown, as the lock has said.
    if (!countLock.Lock())
        return std::nullopt;
    const std::optional<int> others = Count();
    std::optional<qint16> number;
    {
        const std::lock_guard guard(m_mutex);
        // Numbered from here on. No fsync: a marker means nothing once its copy is gone.
        if (m_left) {
        } else if (!others) {
            unnumbered("list the running copies");
        } else if (!WriteAt(m_marker.Get(), "1", 0)) {
            unnumbered("mark this copy as counted");
        } else {
            number = RaiseCount(qint16(qMin(*others, 32767)));
            m_counted = true;
        }
    }
    countLock.Unlock();
    return number;
}

void LiveCopies::Leave()
{
    const std::lock_guard guard(m_mutex);
    m_left = true;
    m_counted = false;
    // The name goes first, so that no later count opens it; the lock goes with the descriptor.
    UnlinkAt(m_folder.Get(), m_name);
    m_folder.Reset();
    m_marker.Reset();
}

std::optional<int> LiveCopies::Count()
{
    const Fd folder(OpenMarkerFolder());
    QByteArray own;
    bool ownCounted = false;
    {
        const std::lock_guard guard(m_mutex);
        own = m_name;
        ownCounted = m_counted;
    }
    const std::optional<QByteArrayList> names = folder.Valid() ? ListFolder(folder.Get()) : QByteArrayList();
    if (!names)
        return std::nullopt;
    int alive = 0;
    for (const QByteArray &name : *names) {
        struct stat info = {};
        if (name == own || !IsMarkerName(QFile::decodeName(name)))
            continue;
        const Fd marker(OpenAt(folder.Get(), name, O_RDONLY | O_NONBLOCK));
        if (!marker.Valid() || !StatAt(marker.Get(), {}, &info) || !IsOwnPlainFile(info))
            continue;
        if (!TryFlock(marker.Get(), LOCK_SH)) {
            // Held: a copy that lives. Counted once it has its number.
            alive += errno == EWOULDBLOCK && info.st_size > 0 && !name.endsWith(".new");
            continue;
        }
        // Nobody holds it: its copy is gone. Removed while held, so it counts nobody meanwhile.
        UnlinkAt(folder.Get(), name);
    }
    return alive + (ownCounted ? 1 : 0);
}

} // namespace settings
