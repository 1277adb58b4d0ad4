#include "settings/SettingsFile.h"

#include "settings/StoreFolder.h"
#include "settings/StoreLock.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QStringDecoder>
#include <QStringTokenizer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace settings {

namespace {

enum class Access { Read, Write };

QString KeyPath(const QString &section, const QString &key)
{
    return section + u'/' + key;
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// The file the store reads and replaces: the settings file itself, or the
// plain file its link leads to. Both halves of the path are kept, since the
// file is only ever changed through a descriptor of its folder.
struct Target {
    QString folder;
    QString name;
    QString Path() const { return folder + u'/' + name; }
};

enum class FileState { Absent, Good, Damaged, Unreadable, Unusable };

struct Inspection {
    FileState state = FileState::Absent;
    Target target;
    QString why; // what makes it unusable
    QByteArray data;
};

// The file a link of the user's leads to, when that is a plain file of the
// user's; otherwise why it cannot be used.
bool FollowLink(const QString &link, const struct stat &linkInfo, Target *target, QString *why)
{
    if (linkInfo.st_uid != ::geteuid()) {
        *why = QStringLiteral("the settings file is a link that belongs to another user");
        return false;
    }
    char resolved[PATH_MAX];
    struct stat info = {};
    if (!::realpath(Native(link).constData(), resolved) || ::stat(resolved, &info) != 0) {
        *why = QStringLiteral("the settings file is a link that leads nowhere");
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        *why = QStringLiteral("the settings file is a link to %1, which is not a plain file of this user's")
                   .arg(QFile::decodeName(resolved));
        return false;
    }
    const QString path = QFile::decodeName(resolved);
    const qsizetype slash = path.lastIndexOf(u'/');
    *target = {slash > 0 ? path.left(slash) : QStringLiteral("/"), path.mid(slash + 1)};
    return true;
}

Inspection Inspect(int folder, const QString &appName)
{
    Inspection result;
    result.target = {StoreDirectory(appName), StoreFileName(appName)};
    struct stat info = {};
    if (::fstatat(folder, Native(result.target.name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        result.state = errno == ENOENT ? FileState::Absent : FileState::Unreadable;
        return result;
    }
    if (S_ISLNK(info.st_mode)) {
        if (!FollowLink(result.target.Path(), info, &result.target, &result.why)) {
            result.state = FileState::Unusable;
            return result;
        }
    } else if (!S_ISREG(info.st_mode)) {
        result.state = FileState::Unusable;
        result.why = QStringLiteral("the settings file is not a plain file");
        return result;
    }
    const Fd file(::open(Native(result.target.Path()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0) {
        result.state = FileState::Unreadable;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.state = FileState::Unusable;
        result.why = QStringLiteral("the settings file is not a plain file");
        return result;
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result.state = FileState::Unreadable;
            return result;
        }
    }
    result.state = IsWellFormedIni(data) ? FileState::Good : FileState::Damaged;
    result.data = data;
    return result;
}

bool WriteAll(int fd, const QByteArray &data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A new file of this user's only, never through a link.
int CreateNew(int folder, const QString &name)
{
    return ::openat(folder, Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// A damaged file is kept beside itself the first time it is seen, so that
// the one line that reports it can say where it went, and an empty file
// takes its place in one rename: a link to it never dangles, even when
// this copy dies halfway.
bool SetAside(const Target &target, const QByteArray &data)
{
    const QString copy = target.name + QStringLiteral(".damaged-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    const QString fresh = target.name + QStringLiteral(".fresh-%1").arg(::getpid());
    const Fd folder(::open(Native(target.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool kept = false;
    bool replaced = false;
    if (folder.Valid()) {
        const Fd copyFile(CreateNew(folder.Get(), copy));
        kept = copyFile.Valid() && WriteAll(copyFile.Get(), data) && ::fsync(copyFile.Get()) == 0;
        const Fd freshFile(kept ? CreateNew(folder.Get(), fresh) : -1);
        replaced = freshFile.Valid() &&
            ::renameat(folder.Get(), Native(fresh).constData(), folder.Get(), Native(target.name).constData()) == 0;
    }
    const int error = errno;
    if (kept && replaced) {
        ReportOnce(QStringLiteral("damaged"),
                   QStringLiteral("%1: the settings file is damaged; it is kept as %2 and the settings start afresh")
                       .arg(target.Path(), target.folder + u'/' + copy));
        return true;
    }
    if (folder.Valid()) {
        ::unlinkat(folder.Get(), Native(fresh).constData(), 0);
        if (kept)
            ::unlinkat(folder.Get(), Native(copy).constData(), 0);
    }
    ReportOnce(QStringLiteral("damaged"),
               QStringLiteral("%1: the settings file is damaged and cannot be kept aside (%2); it is left as it is, "
                              "the defaults are used and nothing is saved")
                   .arg(target.Path(), QString::fromLocal8Bit(strerror(error))));
    return false;
}

// Qt's save-and-rename keeps the mode of the file it replaces: a file made
// here first, private to this user, keeps every later version private.
void CreatePrivate(int folder, const Target &target)
{
    const Fd file(CreateNew(folder, target.name));
}

// A copy killed while Qt wrote the file can leave Qt's own lock behind,
// and the next sync() would wait for it to go stale. Under our lock no live
// copy can be holding it.
void ClearStaleQtLock(const Target &target)
{
    const Fd folder(::open(Native(target.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray name = Native(target.name + QStringLiteral(".lock"));
    struct stat info = {};
    if (folder.Valid() && ::fstatat(folder.Get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        ::unlinkat(folder.Get(), name.constData(), 0);
}

// Opens the store for one call: the target to hand to QSettings, or
// nothing (the caller's defaults, or a write that cannot be made). An
// unreadable file is never written over, since what it holds could not be
// kept.
bool Prepare(int folder, const QString &appName, Access access, Target *target)
{
    const Inspection inspection = Inspect(folder, appName);
    *target = inspection.target;
    switch (inspection.state) {
    case FileState::Absent:
        if (access == Access::Write)
            CreatePrivate(folder, *target);
        return access == Access::Write;
    case FileState::Good:
        return true;
    case FileState::Damaged:
        return SetAside(*target, inspection.data) && access == Access::Write;
    case FileState::Unreadable:
        ReportOnce(QStringLiteral("read-access"),
                   QStringLiteral("%1: cannot read the settings file; using the defaults").arg(target->Path()));
        return false;
    case FileState::Unusable:
        ReportOnce(QStringLiteral("unusable"),
                   QStringLiteral("%1: %2; using the defaults and saving nothing")
                       .arg(StoreFilePath(appName), inspection.why));
        return false;
    }
    return false;
}

qint64 MtimeMs(const QString &path)
{
    struct stat info = {};
    if (::stat(Native(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

qint64 CoarseNowMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// QSettings trusts its per-process cache of the file while size and
// modification time look unchanged. Before each write, under the lock, wait
// until the kernel's file clock has moved past the millisecond of the file
// as it is: the new file then always differs from any version a copy may
// have cached, even when the previous writer was killed right after its
// write.
void WaitPastModificationTick(const QString &path)
{
    const qint64 mtime = MtimeMs(path);
    if (mtime < 0)
        return;
    for (int waited = 0; CoarseNowMs() <= mtime && waited < 50; ++waited) {
        const timespec pause{0, 1'000'000L};
        ::nanosleep(&pause, nullptr);
    }
}

bool Commit(QSettings &store, const QString &path)
{
    store.sync();
    if (store.status() != QSettings::NoError) {
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot write the settings file; changes are not saved").arg(path));
        return false;
    }
    return true;
}

template <class Change> bool ChangeStore(const QString &appName, Change change)
{
    const StoreLock lock(appName);
    const Fd folder(OpenStoreFolder(appName, true));
    Target target;
    if (!folder.Valid()) {
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot open the settings folder (%2); changes are not saved")
                       .arg(StoreDirectory(appName), QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    if (!Prepare(folder.Get(), appName, Access::Write, &target))
        return false;
    ClearStaleQtLock(target);
    QSettings store(target.Path(), QSettings::IniFormat);
    // A change that leaves every entry as it is costs no save: many copies
    // closing at once each save a name that is already stored.
    if (!change(store))
        return true;
    WaitPastModificationTick(target.Path());
    return Commit(store, target.Path());
}

} // namespace

QString ReadSetting(const QString &appName, const QString &section, const QString &key, const QString &defaultValue)
{
    // Under the lock as well, so that a read never falls between the two
    // halves of a change another copy makes.
    const StoreLock lock(appName);
    const Fd folder(OpenStoreFolder(appName, false));
    Target target;
    if (!folder.Valid() || !Prepare(folder.Get(), appName, Access::Read, &target))
        return defaultValue;
    const QSettings store(target.Path(), QSettings::IniFormat);
    const QVariant value = store.value(KeyPath(section, key));
    if (!value.isValid())
        return defaultValue;
    // A hand-edited value with a bare comma parses as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool WriteSetting(const QString &appName, const QString &section, const QString &key, const QString &value)
{
    return ChangeStore(appName, [&](QSettings &store) {
        const QVariant stored = store.value(KeyPath(section, key));
        if (stored.typeId() == QMetaType::QString && stored.toString() == value)
            return false;
        store.setValue(KeyPath(section, key), value);
        return true;
    });
}

bool RemoveSetting(const QString &appName, const QString &section, const QString &key)
{
    return ChangeStore(appName, [&](QSettings &store) {
        if (!store.contains(KeyPath(section, key)))
            return false;
        store.remove(KeyPath(section, key));
        return true;
    });
}

bool WriteThenRemoveSetting(const QString &appName, const QString &section, const QString &key, const QString &value)
{
    return ChangeStore(appName, [&](QSettings &store) {
        const bool present = store.contains(KeyPath(section, key));
        store.setValue(KeyPath(section, key), value);
        store.remove(KeyPath(section, key));
        return present;
    });
}

bool IsWellFormedIni(const QByteArray &data)
{
    // Stateless, so that a sequence cut off at the end is an error rather
    // than a wait for bytes that will never come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    if (decoder.hasError())
        return false;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        for (QChar c : line)
            if (c.unicode() < 0x20 && c != u'\t' && c != u'\r')
                return false;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return false;
        } else if (!line.contains(u'=')) {
            return false;
        }
    }
    return true;
}

} // namespace settings
