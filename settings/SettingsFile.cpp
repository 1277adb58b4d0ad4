/*
 * Reads, checks, replaces and sets aside the settings file, and wraps the system calls the store
 * makes on its folders. These calls run through Stamped, which notes when the one in flight began,
 * so that another thread can hold CallInFlightSince against DeadFolderLimitNs. OpenStoreFolder
 * gives the descriptor OpenSettingsFile starts from; the result carries a state, the parsed text,
 * and the folder and name to write to. SetAside then turns a damaged or oversized file into an
 * empty good one, and WriteFileAtomically replaces contents whole. Failures travel in errno, so it
 * must be read or saved before the next call.
 */
#include "settings/SettingsFile.h"

#include "settings/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettings, "tallyvex.settings")

namespace settings {

namespace {

// MonotonicNs() at the start of the stamped call, shared by all threads; 0 means none, so a real
// time must never be 0.
std::atomic<quint64> g_callSince{0};

// Runs one call on a folder under the stamp. Only the first of calls in flight
// together sets it, and only it clears it: the stamp is the oldest one's.
template <class Call> auto Stamped(Call call)
{
    quint64 mine = MonotonicNs();
    quint64 none = 0;
    // When another call already holds the stamp the exchange fails, and mine becomes 0 so that
    // this call will not clear a time it did not set.
    if (!g_callSince.compare_exchange_strong(none, mine))
        mine = 0;
    const auto result = call();
    const int error = errno;
    if (mine)
        g_callSince.compare_exchange_strong(mine, 0);
    // Callers test errno as if they had made the bare system call, so the bookkeeping must not
    // show in it.
    errno = error;
    return result;
}

// mkdir -p, each folder it makes private to this user. A part that cannot be made fails
// every deeper one too. The first error but EEXIST, or 0: an open after it that finds
// nothing would say only "No such file or directory" where the disk was full.
int MakePath(const QByteArray &path)
{
    int first = 0;
    const auto make = [&](const QByteArray &folder) {
        if (Stamped([&] { return ::mkdir(folder.constData(), 0700); }) != 0 && errno != EEXIST && !first)
            first = errno;
    };
    // The search starts at 1 to skip the root's slash: /home/u/.config makes /home, then /home/u,
    // and the line after the loop makes the whole path.
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        make(path.left(slash));
    make(path);
    return first;
}

QString FolderOf(const QString &path)
{
    // At least one character is kept, so the folder of /a.conf is / and not an empty path.
    return path.left(qMax<qsizetype>(1, path.lastIndexOf(u'/')));
}

bool RenameAt(int dirFd, const QByteArray &from, const QByteArray &to)
{
    // Both names lie in the same folder, so the rename stays on one file system and replaces an
    // existing target in one step.
    return Stamped([&] { return ::renameat(dirFd, from.constData(), dirFd, to.constData()); }) == 0;
}

} // namespace

quint64 MonotonicNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * 1'000'000'000ULL + quint64(now.tv_nsec);
}

quint64 CallInFlightSince()
{
    // 0 when nothing is in flight; any other value is compared with MonotonicNs(), never with
    // wall-clock time.
    return g_callSince.load();
}

quint64 DeadFolderLimitNs()
{
    bool ok = false;
    const int limitMs = qEnvironmentVariableIntValue("TALLYVEX_DEAD_STORE_MS", &ok);
    // Unset, unreadable, zero and negative values all give 30 s; 250 gives 250,000,000 ns. The
    // widening comes before the multiplication, which would overflow an int.
    return quint64(ok && limitMs > 0 ? limitMs : 30'000) * 1'000'000ULL;
}

// Closes what is held, then owns fd. Passing the descriptor already held would close it and keep
// its dead number.
void Fd::Reset(int fd)
{
    // A close on a network or FUSE folder asks its server too.
    if (m_fd >= 0)
        Stamped([this] { return ::close(m_fd); });
    m_fd = fd;
}

int OpenAt(int dirFd, const QByteArray &name, int flags, mode_t mode)
{
    // O_NOFOLLOW guards only the last part of name; links in the folders before it are still
    // followed. O_CLOEXEC keeps the descriptor, and any flock on it, from passing to a program
    // started later.
    return Stamped([&] { return ::openat(dirFd, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode); });
}

bool StatAt(int dirFd, const QByteArray &name, struct stat *info)
{
    return Stamped([&] {
               // An empty name asks about the descriptor itself, which lets a caller check the
               // very file it opened rather than whatever the name leads to now.
               return name.isEmpty() ? ::fstat(dirFd, info)
                                     : ::fstatat(dirFd, name.constData(), info, AT_SYMLINK_NOFOLLOW);
           }) == 0;
}

bool WriteAll(int fd, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        // A short write goes on from where it stopped: if 6 of 10 bytes were taken, the next call
        // offers the last 4. No bytes at all succeed without a call.
        const ssize_t n = Stamped([&] { return ::write(fd, bytes.data() + done, size_t(bytes.size() - done)); });
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so one is supplied; otherwise the caller
            // would report a stale error.
            errno = n == 0 ? ENOSPC : errno;
            return false;
        }
        done += n;
    }
    return true;
}

qsizetype ReadAt(int fd, char *buffer, qsizetype size, qint64 offset)
{
    ssize_t n = 0;
    // Only an interrupted read is repeated. The result may be shorter than size, 0 is the end of
    // the file and -1 leaves errno set; the file position does not move.
    while ((n = Stamped([&] { return ::pread(fd, buffer, size_t(size), off_t(offset)); })) < 0 && errno == EINTR) { }
    return n;
}

bool WriteAt(int fd, QByteArrayView bytes, qint64 offset)
{
    // One attempt only: unlike WriteAll, an interrupted or short write counts as failure.
    return Stamped([&] { return ::pwrite(fd, bytes.data(), size_t(bytes.size()), off_t(offset)); }) == bytes.size();
}

bool UnlinkAt(int dirFd, const QByteArray &name)
{
    // With no flags a folder is refused, and a link is removed itself, not what it leads to.
    return Stamped([&] { return ::unlinkat(dirFd, name.constData(), 0); }) == 0;
}

bool MakeFolderAt(int dirFd, const QByteArray &name)
{
    return Stamped([&] { return ::mkdirat(dirFd, name.constData(), 0700); }) == 0;
}

bool TryFlock(int fd, int operation)
{
    // Never waits: a conflicting lock gives false with EWOULDBLOCK, which callers tell apart from
    // locks that do not work at all. The lock belongs to the open file and goes when its last
    // descriptor is closed.
    return Stamped([&] { return ::flock(fd, operation | LOCK_NB); }) == 0;
}

std::optional<QByteArrayList> ListFolder(int dirFd)
{
    QByteArrayList names;
    // A descriptor of its own: a dup would share the read position.
    Fd fd(OpenAt(dirFd, ".", O_RDONLY | O_DIRECTORY));
    DIR *dir = fd.Valid() ? ::fdopendir(fd.Get()) : nullptr;
    if (!dir)
        return std::nullopt;
    // From here the stream owns the descriptor and closedir closes it; without this Fd would close
    // the same number a second time. Had fdopendir failed, Fd would still close it.
    fd.Take();
    // readdir says an error only through errno.
    const dirent *entry = nullptr;
    // errno is cleared before each step, since a null entry means the end when it is still 0 and
    // an error otherwise.
    while ((errno = 0, entry = Stamped([&] { return ::readdir(dir); })))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(entry->d_name);
    const int error = errno;
    Stamped([&] { return ::closedir(dir); });
    errno = error;
    // A list cut short by an error is dropped whole, so nobody mistakes part of a folder for all
    // of it.
    return error ? std::nullopt : std::optional(names);
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

QString ErrorText()
{
    return QString::fromLocal8Bit(::strerror(errno));
}

void ReportOnce(const QString &problem, const QString &message)
{
    // The store's work runs on threads of its own as well as the caller's.
    static std::mutex mutex;
    static std::set<QString> reported;
    // The key alone decides: a second message under the same key is dropped even if its text
    // differs. The guard ends with the if, so the line is logged outside the lock.
    if (const std::lock_guard guard(mutex); !reported.insert(problem).second)
        return;
    qCWarning(lcSettings).noquote() << message;
}

bool IsOwnPlainFile(const struct stat &info)
{
    // A link count above 1 means a change here would also show under another name; 0 is a file
    // already removed.
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

QByteArray MoveAside(int dirFd, const QByteArray &name)
{
    const QByteArray aside =
        name + ".damaged-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")).toLatin1();
    return RenameAt(dirFd, name, aside) ? aside : QByteArray();
}

int OpenStoreFolder(bool create)
{
    const QString directory = StoreDirectory(AppName());
    if (directory.isEmpty()) {
        ReportOnce(QStringLiteral("no-home"),
                   QStringLiteral("neither XDG_CONFIG_HOME nor a home folder is known; settings are not saved"));
        errno = ENOENT;
        return -1;
    }
    const QByteArray native = NativeStoreDirectory(AppName());
    const int made = create ? MakePath(native) : 0;
    // Unlike OpenAt this follows a link, so a settings folder that is itself a link still opens.
    // The caller owns the descriptor.
    const int folder = Stamped([&] { return ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder < 0 && errno == ENOENT && made)
        errno = made;
    if (folder < 0 && create) {
        const int error = errno;
        ReportOnce(
            QStringLiteral("unwritable"),
            QStringLiteral("%1: cannot open the settings folder (%2); the timer works but settings are not saved")
                .arg(directory, ErrorText()));
        errno = error;
    }
    return folder;
}

int OpenPrivateFolder(const QString &path)
{
    const QByteArray native = Native(path);
    MakePath(native);
    Fd folder(OpenAt(AT_FDCWD, native, O_RDONLY | O_DIRECTORY));
    struct stat info = {};
    if (!folder.Valid() || !StatAt(folder.Get(), {}, &info))
        return -1;
    // Refuses a folder that group or others may write to: 0755 passes, while 0775 leaves 020 and
    // fails. The check is on the open descriptor, so it holds for the folder returned.
    if (info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        errno = EPERM;
        return -1;
    }
    return folder.Take();
}

FileRead ReadOwnFile(int dirFd, const QByteArray &name, qint64 cap)
{
    // O_NONBLOCK keeps the open from hanging on a pipe that nobody writes to; IsOwnPlainFile then
    // turns it down.
    const Fd fd(OpenAt(dirFd, name, O_RDONLY | O_NONBLOCK));
    struct stat info = {};
    if (!fd.Valid() && errno == ENOENT)
        return {FileRead::Absent, {}, {}};
    if (!fd.Valid() && errno != ELOOP)
        return {FileRead::Failed, {}, ErrorText()};
    // ELOOP, a link at this name, lands here too; info is then still zero, so the second wording
    // is chosen.
    if (!fd.Valid() || !StatAt(fd.Get(), {}, &info) || !IsOwnPlainFile(info))
        return {FileRead::NotOurs, {},
                S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
                    ? QStringLiteral("a hard link, a file with another name too")
                    : QStringLiteral("not a plain file of this user's")};
    if (info.st_size > cap)
        return {FileRead::TooLarge, {}, {}};
    // To the end, not to the size: the file may grow while it is read.
    QByteArray bytes;
    bytes.reserve(info.st_size + 1);
    char chunk[65536];
    qsizetype got = 0;
    do {
        if ((got = ReadAt(fd.Get(), chunk, sizeof chunk, bytes.size())) < 0)
            return {FileRead::Failed, {}, ErrorText()};
        // A file of exactly cap bytes passes: the loop runs once more and reads 0. One that grows
        // past cap stops it after at most one chunk too many.
        bytes.append(chunk, got);
    } while (got > 0 && bytes.size() <= cap);
    return bytes.size() > cap ? FileRead{FileRead::TooLarge, {}, {}} : FileRead{FileRead::Read, bytes, {}};
}

bool RemoveOwnFile(int dirFd, const QByteArray &name)
{
    struct stat info = {};
    // A file that is not there counts as removed; one that is not ours is left and gives false.
    if (!StatAt(dirFd, name, &info))
        return errno == ENOENT;
    return IsOwnPlainFile(info) && UnlinkAt(dirFd, name);
}

bool WriteFileAtomically(int dirFd, const QByteArray &name, QByteArrayView bytes, QString *why)
{
    const QByteArray temporary = name + ".new-" + QByteArray::number(::getpid());
    // One left behind by a killed copy that had this pid.
    RemoveOwnFile(dirFd, temporary);
    const Fd file(OpenAt(dirFd, temporary, O_WRONLY | O_CREAT | O_EXCL, 0600));
    // The data reaches the disk before the name does, so a crash cannot leave the name on a
    // half-written file; readers see the old contents or the new. The rename replaces a link at
    // name, which is why OpenSettingsFile resolves links first.
    const bool done = file.Valid() && WriteAll(file.Get(), bytes) &&
        Stamped([&] { return ::fdatasync(file.Get()); }) == 0 && RenameAt(dirFd, temporary, name);
    if (!done) {
        *why = ErrorText();
        // Only a file made here is removed: if O_EXCL failed, the name belongs to something else.
        if (file.Valid())
            UnlinkAt(dirFd, temporary);
    }
    return done;
}

void RemoveLeftovers(int dirFd, const QByteArray &name)
{
    const QByteArray prefix = name + ".new-";
    for (const QByteArray &entry : ListFolder(dirFd).value_or(QByteArrayList())) {
        const QByteArray pid = entry.mid(prefix.size());
        // With a.conf, a.conf.new-812 goes, but a.conf.new- and a.conf.new-8x stay. Whether the
        // pid still runs is not asked, so no other copy may be writing meanwhile.
        if (entry.startsWith(prefix) && !pid.isEmpty() &&
            std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            RemoveOwnFile(dirFd, entry);
    }
}

SettingsFile OpenSettingsFile(int storeFd)
{
    SettingsFile file;
    file.name = Native(StoreFileName(AppName()));
    file.path = StoreFilePath(AppName());
    struct stat info = {};
    if (StatAt(storeFd, file.name, &info) && S_ISLNK(info.st_mode)) {
        // The user's own link to a plain file of the user's: that file is the one read and replaced.
        char resolved[PATH_MAX];
        struct stat target = {};
        const bool found =
            Stamped([&] { return ::realpath((NativeStoreDirectory(AppName()) + '/' + file.name).constData(), resolved); }) &&
            Stamped([&] { return ::stat(resolved, &target); }) == 0;
        // The order matters: resolved and target hold something only once found is true, so the
        // later cases must come after it.
        file.why = info.st_uid != ::geteuid()
            ? QStringLiteral("the settings file is a link that belongs to another user")
            : !found ? QStringLiteral("the settings file is a link that leads nowhere")
            : !S_ISREG(target.st_mode) || target.st_uid != ::geteuid()
            ? QStringLiteral("the settings file is a link to %1, which is not a plain file of this user's")
                  .arg(QFile::decodeName(resolved))
            : QString();
        if (!file.why.isEmpty()) {
            file.state = SettingsFile::Unusable;
            return file;
        }
        // Opened by its bytes, named by its text: the two differ for a name that is not UTF-8.
        const QByteArray resolvedPath(resolved);
        const qsizetype slash = resolvedPath.lastIndexOf('/');
        file.path = QFile::decodeName(resolvedPath);
        // Name and folder now both mean the target, so a later write replaces that file and leaves
        // the user's link in place.
        file.name = resolvedPath.mid(slash + 1);
        // No link on the way: realpath has followed them all.
        file.folder.Reset(OpenAt(AT_FDCWD, slash > 0 ? resolvedPath.left(slash) : QByteArray("/"), O_RDONLY | O_DIRECTORY));
    } else {
        // A duplicate, so the result owns its folder and the caller still closes storeFd.
        file.folder.Reset(::fcntl(storeFd, F_DUPFD_CLOEXEC, 0));
    }
    FileRead read = file.folder.Valid() ? ReadOwnFile(file.folder.Get(), file.name, FileCap)
                                        : FileRead{FileRead::Failed, {}, ErrorText()};
    file.bytes = std::move(read.bytes);
    file.why = read.why;
    // A missing file is parsed as no bytes, so a first start takes the same way as an empty file.
    if (read.kind == FileRead::Absent || read.kind == FileRead::Read)
        file.text = IniText::Parse(file.bytes);
    file.state = file.text                ? SettingsFile::Good
        : read.kind == FileRead::Read     ? SettingsFile::Damaged
        : read.kind == FileRead::TooLarge ? SettingsFile::TooLarge
        : read.kind == FileRead::NotOurs  ? SettingsFile::Unusable
                                          : SettingsFile::Failed;
    return file;
}

bool SetAside(SettingsFile &file)
{
    // True here means only that there was nothing to set aside: Failed and Unusable pass too, so
    // the caller must still look at the state.
    if (file.state != SettingsFile::Damaged && file.state != SettingsFile::TooLarge)
        return true;
    // A damaged file is copied, so a link to it never dangles; one too large to copy quickly is renamed.
    QByteArray copy = file.name + ".damaged-" + QByteArray::number(::getpid()) + '-' +
        QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QString why;
    bool kept = false;
    if (file.state == SettingsFile::TooLarge) {
        copy = MoveAside(file.folder.Get(), file.name);
        kept = !copy.isEmpty();
        why = ErrorText();
    } else {
        kept = WriteFileAtomically(file.folder.Get(), copy, file.bytes, &why);
    }
    const QString what = file.state == SettingsFile::TooLarge
        ? QStringLiteral("the settings file is larger than %1 MiB").arg(FileCap / (1024 * 1024))
        : QStringLiteral("the settings file is damaged");
    // The empty file is written only once the old contents are kept under the other name.
    if (!kept || !WriteFileAtomically(file.folder.Get(), file.name, {}, &why)) {
        ReportOnce(QStringLiteral("damaged"),
                   QStringLiteral("%1: %2 and cannot be kept aside (%3); it is left as it is, the defaults are used "
                                  "and nothing is saved")
                       .arg(file.path, what, why));
        return false;
    }
    ReportOnce(QStringLiteral("damaged"),
               QStringLiteral("%1: %2; it is kept as %3 and the settings start afresh")
                   .arg(file.path, what, FolderOf(file.path) + u'/' + QFile::decodeName(copy)));
    // Brings the object in line with the empty file now on disk, so the caller can go on without
    // opening it again.
    file.state = SettingsFile::Good;
    file.bytes.clear();
    file.text = IniText::Parse({});
    return true;
}

} // namespace settings
