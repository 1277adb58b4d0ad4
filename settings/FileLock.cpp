#include "settings/FileLock.h"

#include "settings/Paths.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace settings {

namespace {

// The device /proc/locks names a file by is its file system's, from its mount; stat's may
// differ (on btrfs each subvolume has one of its own). Read from /proc, which never waits.
dev_t DeviceInLockList(int fd, dev_t statDevice)
{
    QFile fdInfo(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!fdInfo.open(QIODevice::ReadOnly) || !mounts.open(QIODevice::ReadOnly))
        return statDevice;
    QByteArray mount;
    for (const QByteArray &line : fdInfo.readAll().split('\n'))
        if (line.startsWith("mnt_id:"))
            mount = line.mid(7).trimmed();
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const QList<QByteArray> numbers = fields.value(2).split(':');
        bool majorOk = false, minorOk = false;
        const uint majorNumber = numbers.value(0).toUInt(&majorOk), minorNumber = numbers.value(1).toUInt(&minorOk);
        if (!mount.isEmpty() && fields.first() == mount && numbers.size() == 2 && majorOk && minorOk)
            return makedev(majorNumber, minorNumber);
    }
    return statDevice;
}

} // namespace

FileLock::FileLock(const QString &name, const QString &withoutIt)
    : m_path(StoreDirectory(AppName()) + u'/' + name)
    , m_name(Native(name))
    , m_withoutIt(withoutIt)
{
    Open();
}

bool FileLock::Open()
{
    m_fd.Reset();
    const Fd folder(OpenStoreFolder(true));
    if (!folder.Valid())
        return false;
    struct stat info = {};
    // One made read-only (a backup restored with odd modes) could never be opened for writing.
    if (StatAt(folder.Get(), m_name, &info) && !(IsOwnPlainFile(info) && (info.st_mode & S_IWUSR))) {
        const QByteArray aside = MoveAside(folder.Get(), m_name);
        ReportOnce(QStringLiteral("lock-file ") + m_path,
                   aside.isEmpty()
                       ? QStringLiteral("%1: not a plain file this user can write and cannot be moved aside (%2); %3")
                             .arg(m_path, ErrorText(), m_withoutIt)
                       : QStringLiteral("%1: not a plain file this user can write; moved aside as %2 and made afresh")
                             .arg(m_path, QFile::decodeName(aside)));
    }
    m_fd.Reset(OpenAt(folder.Get(), m_name, O_RDWR | O_CREAT | O_NONBLOCK));
    if (!m_fd.Valid()) {
        // Usually the whole folder is read-only: one line says so for all that follows.
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot create the lock file (%2); the timer works but settings are not saved")
                       .arg(m_path, ErrorText()));
        return false;
    }
    // Something put there between the look and the open.
    if (!StatAt(m_fd.Get(), {}, &info) || !S_ISREG(info.st_mode)) {
        ReportOnce(QStringLiteral("lock-file ") + m_path,
                   QStringLiteral("%1: not a plain file of this user's; %2").arg(m_path, m_withoutIt));
        m_fd.Reset();
        return false;
    }
    m_device = info.st_dev;
    m_listedDevice = DeviceInLockList(m_fd.Get(), info.st_dev);
    m_inode = info.st_ino;
    return true;
}

bool FileLock::Lock(bool wait)
{
    // A folder that could not be used before (not yet mounted, read-only for a
    // while) is tried again: else this copy would never save once it could.
    if (!m_fd.Valid() && !Open())
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Waiting for another copy is no call the folder fails to answer: not stamped.
        int locked = 0;
        while (wait && (locked = ::flock(m_fd.Get(), LOCK_EX)) != 0 && errno == EINTR) { }
        if (wait && locked != 0)
            ReportOnce(QStringLiteral("flock ") + m_path,
                       QStringLiteral("%1: cannot lock (%2); %3").arg(m_path, ErrorText(), m_withoutIt));
        if (wait ? locked != 0 : !TryFlock(m_fd.Get(), LOCK_EX))
            return false;
        // By the folder's path too: the folder itself may have been moved or made afresh.
        // One that cannot be asked has been said; the lock held is the best there is.
        const Fd folder(OpenStoreFolder(false));
        struct stat named = {};
        const bool found = folder.Valid() && StatAt(folder.Get(), m_name, &named);
        if (found ? named.st_dev == m_device && named.st_ino == m_inode : errno != ENOENT)
            return true;
        if (!Open())
            return false;
    }
    // Some process keeps replacing the file: no lock held is the one the name leads to.
    ReportOnce(QStringLiteral("lock-replaced ") + m_path,
               QStringLiteral("%1: replaced each time it was locked; %2").arg(m_path, m_withoutIt));
    return false;
}

void FileLock::Unlock()
{
    ::flock(m_fd.Get(), LOCK_UN);
}

QByteArray BootId()
{
    static const QByteArray id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? file.readLine(64).trimmed() : QByteArray();
    }();
    return id;
}

bool OlderThanStamp(QByteArrayView stamp, QByteArrayView bootId, quint64 asked)
{
    const qsizetype blank = stamp.indexOf(' ');
    const qsizetype end = stamp.indexOf('\n');
    if (bootId.isEmpty() || blank < 0 || end < blank || stamp.first(blank) != bootId)
        return false;
    bool ok = false;
    const quint64 newest = stamp.sliced(blank + 1, end - blank - 1).toULongLong(&ok);
    return ok && asked < newest;
}

bool FileLock::OlderThanNewest(quint64 asked) const
{
    char bytes[128];
    const qsizetype got = ReadAt(m_fd.Get(), bytes, sizeof bytes, 0);
    return got >= 0 && OlderThanStamp(QByteArrayView(bytes, got), BootId(), asked);
}

void FileLock::SetNewest(quint64 asked)
{
    // Fixed width, so a shorter stamp never leaves a longer one's end behind.
    const QByteArray stamp = BootId() + ' ' + QByteArray::number(asked).rightJustified(20, '0') + '\n';
    if (!BootId().isEmpty())
        WriteAt(m_fd.Get(), stamp, 0);
}

namespace {

std::recursive_mutex g_storeMutex;
int g_depth = 0;
bool g_held = false;
std::atomic<FileLock *> g_storeLock{nullptr};

} // namespace

FileLock &StoreLock::Lock()
{
    static FileLock *const lock = g_storeLock = new FileLock(StoreLockFileName);
    return *lock;
}

FileLock *StoreLock::Existing()
{
    return g_storeLock.load();
}

StoreLock::StoreLock(Mode mode)
{
    if (mode == Mode::Wait)
        g_storeMutex.lock();
    else if (!g_storeMutex.try_lock())
        return;
    m_entered = true;
    if (g_depth++ == 0)
        g_held = Lock().Lock(mode == Mode::Wait);
    m_held = g_held;
}

StoreLock::~StoreLock()
{
    if (!m_entered)
        return;
    if (--g_depth == 0 && g_held) {
        g_storeLock.load()->Unlock();
        g_held = false;
    }
    g_storeMutex.unlock();
}

} // namespace settings
