#include "settings/SettingsFile.h"

#include "settings/Posix.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace settings {

namespace {

// Whether one of the two things that cut a file short (the file size
// limit, a full folder) was reached by a file of this size there, and
// which, as QSettings does not say; empty when neither was.
QString WhyCut(const QString &path, qint64 size)
{
    struct rlimit limit = {};
    struct statvfs space = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && quint64(size) >= limit.rlim_cur)
        errno = EFBIG;
    else if (::statvfs(Native(QFileInfo(path).path()).constData(), &space) == 0 && space.f_bavail == 0)
        errno = ENOSPC;
    else
        return QString();
    return ErrorText();
}

// A list QSettings read as a list of variants comes back from its own
// text as a list of strings.
bool SameValue(const QVariant &before, const QVariant &after)
{
    const auto isList = [](const QVariant &value) {
        return value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList;
    };
    if (isList(before) && isList(after))
        return before.toStringList() == after.toStringList();
    return before == after;
}

// The file the store reads and replaces: the settings file itself, or the
// plain file its link leads to. Both halves of the path are kept, since the
// file is only ever changed through a descriptor of its folder.
struct Target {
    QString folder;
    QString name;
    QString Path() const { return folder + u'/' + name; }
};

enum class FileState { Absent, Good, Damaged, TooLarge, Unreadable, Unusable };

struct Inspection {
    FileState state = FileState::Absent;
    Target target;
    QString why; // what makes it unusable
    QByteArray data;
    mode_t mode = 0600;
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
    StoreCalls::Call("realpath");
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
    StoreCalls::Call("stat");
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
    StoreCalls::Call("open");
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
    result.mode = info.st_mode & 07777;
    bool tooLarge = false;
    if (!ReadAll(file.Get(), MaxFileSize, &result.data, &tooLarge))
        result.state = FileState::Unreadable;
    else if (tooLarge)
        result.state = FileState::TooLarge;
    else
        result.state = IsWellFormedIni(result.data) ? FileState::Good : FileState::Damaged;
    return result;
}

// A damaged file is kept beside itself the first time it is seen, so that
// the one line that reports it can say where it went, and an empty file
// takes its place in one rename: a link to it never dangles, even when
// this copy dies halfway. One too large to copy quickly is renamed aside
// instead.
bool SetAside(const Inspection &inspection)
{
    const Target &target = inspection.target;
    const Fd folder(OpenFolder(target.folder));
    QString copy;
    bool replaced = false;
    if (folder.Valid() && inspection.state == FileState::TooLarge) {
        copy = MoveAside(folder.Get(), target.name);
        replaced = !copy.isEmpty() && Fd(CreateNew(folder.Get(), target.name)).Valid();
    } else if (folder.Valid()) {
        copy = target.name + QStringLiteral(".damaged-") + QString::number(::getpid()) + u'-' +
            QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString fresh = target.name + QStringLiteral(".fresh-%1").arg(::getpid());
        const Fd copyFile(CreateNew(folder.Get(), copy));
        const bool kept = copyFile.Valid() && WriteAll(copyFile.Get(), inspection.data) &&
            (StoreCalls::Call("fsync"), ::fsync(copyFile.Get()) == 0);
        const Fd freshFile(kept ? CreateNew(folder.Get(), fresh) : -1);
        StoreCalls::Call("rename");
        replaced = freshFile.Valid() &&
            ::renameat(folder.Get(), Native(fresh).constData(), folder.Get(), Native(target.name).constData()) == 0;
        if (!replaced) {
            Discard(folder.Get(), fresh);
            if (kept)
                Discard(folder.Get(), copy);
        }
    }
    const QString what = inspection.state == FileState::TooLarge
        ? QStringLiteral("the settings file is larger than %1 MiB").arg(MaxFileSize / (1024 * 1024))
        : QStringLiteral("the settings file is damaged");
    if (replaced) {
        ReportOnce(QStringLiteral("damaged"),
                   QStringLiteral("%1: %2; it is kept as %3 and the settings start afresh")
                       .arg(target.Path(), what, target.folder + u'/' + copy));
        return true;
    }
    ReportOnce(QStringLiteral("damaged"),
               QStringLiteral("%1: %2 and cannot be kept aside (%3); it is left as it is, the defaults are used and "
                              "nothing is saved")
                   .arg(target.Path(), what, ErrorText()));
    return false;
}

void ReportUnusable(const QString &appName, const Inspection &inspection)
{
    if (inspection.state == FileState::Unreadable)
        ReportOnce(
            QStringLiteral("read-access"),
            QStringLiteral("%1: cannot read the settings file; using the defaults").arg(inspection.target.Path()));
    else
        ReportOnce(QStringLiteral("unusable"),
                   QStringLiteral("%1: %2; using the defaults and saving nothing")
                       .arg(StoreFilePath(appName), inspection.why));
}

void ReportNoCopy(const IniText &text)
{
    ReportOnce(QStringLiteral("private-copy"),
               QStringLiteral("%1: cannot copy the settings there to read them (%2); using the defaults and saving "
                              "nothing")
                   .arg(PrivateFolder(), text.Error()));
}

// Saves are made only under the store lock, so while it is held no copy is
// part-way through one: a temporary file of ours still here belongs to a
// copy killed mid-save, whatever its pid. Only plain files of this user's
// with the temporary's name shape go; anything else planted there stays.
void SweepKilledSaves(int folder, const QString &fileName)
{
    StoreCalls::Call("readdir");
    DIR *dir = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    const QByteArray prefix = Native(fileName + QStringLiteral(".new-"));
    while (const dirent *entry = (StoreCalls::Call("readdir"), ::readdir(dir))) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix) || name.size() == prefix.size())
            continue;
        const bool digits =
            std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
        struct stat info {
        };
        if (digits &&
            (StoreCalls::Call("stat"), ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW)) == 0 &&
            IsOwnPlainFile(info)) {
            StoreCalls::Call("unlink");
            ::unlinkat(folder, name.constData(), 0);
        }
    }
    StoreCalls::Call("close");
    ::closedir(dir);
}

// The new text in a file of our own beside the old one, every write
// checked, synced, and only then renamed over it.
bool Replace(const Inspection &inspection, const QByteArray &bytes, FileLock &lock)
{
    const Target &target = inspection.target;
    const Fd folder(OpenFolder(target.folder));
    const QString temporary = target.name + QStringLiteral(".new-%1").arg(::getpid());
    bool done = false;
    if (folder.Valid()) {
        // One left behind by a copy of this pid that was killed.
        StoreCalls::Call("unlink");
        ::unlinkat(folder.Get(), Native(temporary).constData(), 0);
        const Fd file(CreateNew(folder.Get(), temporary));
        lock.Step();
        // Replacing keeps the old file's mode, as an edit in place would.
        StoreCalls::Call("chmod");
        done = file.Valid() && ::fchmod(file.Get(), inspection.mode & 0777) == 0 && WriteAll(file.Get(), bytes);
        lock.Step();
        StoreCalls::Call("fdatasync");
        done = done && ::fdatasync(file.Get()) == 0;
        lock.Step();
        StoreCalls::Call("rename");
        done = done &&
            ::renameat(folder.Get(), Native(temporary).constData(), folder.Get(), Native(target.name).constData()) == 0;
        lock.Step();
        if (!done)
            Discard(folder.Get(), temporary);
    }
    if (!done)
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot save the settings (%2); the file is left as it was")
                       .arg(target.Path(), ErrorText()));
    return done;
}

template <class Change> bool ChangeStore(const QString &appName, Change change)
{
    const StoreLock lock(appName);
    // No lock, no write: a change made without it could overwrite one made
    // meanwhile by the copy that holds it.
    if (!lock.Held())
        return false;
    const StoreCalls calls("open");
    const Fd folder(OpenStoreFolder(appName, true));
    if (!folder.Valid()) {
        // Before the folder's name, which reads the environment.
        const QString why = ErrorText();
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot open the settings folder (%2); changes are not saved")
                       .arg(StoreDirectory(appName), why));
        return false;
    }
    SweepKilledSaves(folder.Get(), StoreFileName(appName));
    Inspection inspection = Inspect(folder.Get(), appName);
    switch (inspection.state) {
    case FileState::Absent:
    case FileState::Good:
        break;
    case FileState::Damaged:
    case FileState::TooLarge:
        if (!SetAside(inspection))
            return false;
        inspection.data.clear();
        break;
    case FileState::Unreadable:
    case FileState::Unusable:
        ReportUnusable(appName, inspection);
        return false;
    }
    IniText text(inspection.data);
    if (!text.Error().isEmpty()) {
        ReportNoCopy(text);
        return false;
    }
    if (!change(text))
        return true;
    const std::optional<QByteArray> bytes = text.Bytes();
    if (!bytes) {
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot save the settings (%2); the file is left as it was")
                       .arg(inspection.target.Path(), text.Error()));
        return false;
    }
    return Replace(inspection, *bytes, StoreLock::Lock(appName));
}

} // namespace

IniText::IniText(const QByteArray &bytes)
{
    StoreCalls::Call("the private copy");
    auto folder = std::make_unique<QTemporaryDir>(PrivateFolder() + QStringLiteral("/ini-XXXXXX"));
    if (!folder->isValid()) {
        m_error = folder->errorString();
        return;
    }
    const QString path = folder->filePath(QStringLiteral("copy.conf"));
    const Fd file(::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid() || !WriteAll(file.Get(), bytes)) {
        m_error = ErrorText();
        return;
    }
    m_folder = std::move(folder);
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

IniText::~IniText() = default;

std::optional<QString> IniText::Value(const QString &section, const QString &key) const
{
    if (!m_settings)
        return std::nullopt;
    const QVariant value = m_settings->value(section + u'/' + key);
    if (!value.isValid())
        return std::nullopt;
    // A bare comma makes a list; a hand-edited "a, b" reads as that text.
    if (value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void IniText::SetValue(const QString &section, const QString &key, const QString &value)
{
    if (!m_settings)
        return;
    m_settings->setValue(section + u'/' + key, value);
    m_changed.append(section + u'/' + key);
}

bool IniText::Remove(const QString &section, const QString &key)
{
    if (!m_settings || !m_settings->contains(section + u'/' + key))
        return false;
    m_settings->remove(section + u'/' + key);
    m_changed.append(section + u'/' + key);
    return true;
}

std::optional<QByteArray> IniText::Bytes()
{
    if (!m_settings)
        return std::nullopt;
    StoreCalls::Call("the private copy");
    m_settings->sync();
    QByteArray bytes;
    bool tooLarge = false;
    const Fd file(::open(Native(m_settings->fileName()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const bool read = file.Valid() && ReadAll(file.Get(), MaxFileSize, &bytes, &tooLarge) && !tooLarge;
    // QSaveFile puts a file cut short by a full folder or a size limit in
    // place and says nothing. What it wrote counts only when neither was
    // reached and the program's two entries, and every entry changed here,
    // read back as they are here. Others are not compared: QSettings
    // itself writes some back otherwise (an empty key, one of a section
    // named "/"). A FormatError is the text it read (a "#" comment), not
    // the write.
    const QString cut = WhyCut(m_settings->fileName(), bytes.size());
    bool whole = read && cut.isEmpty() && m_settings->status() != QSettings::AccessError && IsWellFormedIni(bytes) &&
        (bytes.isEmpty() || bytes.endsWith('\n'));
    if (whole) {
        const IniText back(bytes);
        const QStringList keys = m_changed + QStringList{InstancesSection() + u'/' + EntryKey(),
                                                         EventNameSection() + u'/' + EntryKey()};
        whole = back.m_settings && std::all_of(keys.begin(), keys.end(), [&](const QString &key) {
                    return SameValue(m_settings->value(key), back.m_settings->value(key));
                });
    }
    if (!whole) {
        m_error = cut.isEmpty() ? QStringLiteral("QSettings could not write it whole") : cut;
        return std::nullopt;
    }
    return bytes;
}

QString ReadSetting(const QString &appName, const QString &section, const QString &key, const QString &defaultValue)
{
    const StoreCalls calls("open");
    const Fd folder(OpenStoreFolder(appName, false));
    if (!folder.Valid())
        return defaultValue;
    const Inspection inspection = Inspect(folder.Get(), appName);
    switch (inspection.state) {
    case FileState::Absent:
        return defaultValue;
    case FileState::Good: {
        const IniText text(inspection.data);
        if (!text.Error().isEmpty())
            ReportNoCopy(text);
        return text.Value(section, key).value_or(defaultValue);
    }
    case FileState::Damaged:
    case FileState::TooLarge:
        // Set aside now if that needs no wait; else by the next change.
        if (const StoreLock lock(appName, StoreLock::Mode::TryOnly); lock.Held()) {
            const Inspection again = Inspect(folder.Get(), appName);
            if (again.state == FileState::Damaged || again.state == FileState::TooLarge)
                SetAside(again);
        }
        return defaultValue;
    case FileState::Unreadable:
    case FileState::Unusable:
        ReportUnusable(appName, inspection);
        return defaultValue;
    }
    return defaultValue;
}

bool WriteSetting(const QString &appName, const QString &section, const QString &key, const QString &value)
{
    return ChangeStore(appName, [&](IniText &text) {
        if (text.Value(section, key) == value)
            return false;
        text.SetValue(section, key, value);
        return true;
    });
}

bool RemoveSetting(const QString &appName, const QString &section, const QString &key)
{
    return ChangeStore(appName, [&](IniText &text) { return text.Remove(section, key); });
}

namespace {

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    const int value = u >= '0' && u <= '9' ? u - '0'
        : u >= 'a' && u <= 'f'             ? u - 'a' + 10
        : u >= 'A' && u <= 'F'             ? u - 'A' + 10
                                           : -1;
    return value < base ? value : -1;
}

// Whether QSettings could read some item of the value as "@Variant(...)" or
// "@DateTime(...)": those it hands to QDataStream, which allocates what the
// bytes say (tens of gigabytes for a few bytes of garbage) and ends the
// program. Nothing this program writes is one; a hand-made one is damage.
// The value is walked as QSettings reads it: an item begins at the start
// and after a comma outside quotes, blanks are skipped there and after a
// closing quote, and an item's first character may come from an escape.
bool CouldReadAsBinary(QStringView value)
{
    bool quoted = false;
    bool skipBlanks = true;
    bool itemStart = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (skipBlanks && (c == u' ' || c == u'\t'))
            continue;
        skipBlanks = false;
        if (c == u'"') {
            quoted = !quoted;
            skipBlanks = !quoted;
        } else if (c == u',' && !quoted) {
            itemStart = skipBlanks = true;
        } else if (!itemStart) {
            i += c == u'\\'; // an escaped quote or comma is neither
        } else if (c == u'@') {
            // "@@" begins a plain string. Otherwise the name up to its "("
            // says, unless quotes or escapes could make it any name.
            const QStringView rest = value.sliced(i + 1).left(9);
            const QStringView name = rest.first(rest.contains(u'(') ? rest.indexOf(u'(') : rest.size());
            if (!rest.startsWith(u'@') && (name.contains(u'\\') || name.contains(u'"') ||
                                           rest.startsWith(u"Variant(") || rest.startsWith(u"DateTime(")))
                return true;
            itemStart = false;
        } else if (c == u'\\' && i + 1 < value.size()) {
            const QChar e = value[++i];
            const int base = e == u'x' ? 16 : DigitValue(e, 8) >= 0 ? 8 : 0;
            if (base) {
                // As many digits as there are, in 16 bits.
                bool any = base == 8;
                char16_t code = any ? char16_t(DigitValue(e, 8)) : 0;
                for (int digit; i + 1 < value.size() && (digit = DigitValue(value[i + 1], base)) >= 0; ++i) {
                    code = char16_t(code * base + digit);
                    any = true;
                }
                if (any && code == u'@')
                    return true;
                itemStart = !any;
            } else if (QStringView(u"abfnrtv\"?'\\").contains(e)) {
                itemStart = false;
            }
            // Any other escape gives the item nothing.
        } else {
            itemStart = false;
        }
    }
    return false;
}

} // namespace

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
        } else if (const qsizetype equals = line.indexOf(u'='); equals < 0 || CouldReadAsBinary(line.sliced(equals + 1))) {
            return false;
        }
    }
    return true;
}

} // namespace settings
