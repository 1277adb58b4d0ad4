#include "settings/SettingsFile.h"

#include "settings/Posix.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringTokenizer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

bool IsHexDigit(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The one-letter escapes of a value, and the character each stands for.
constexpr char LetterEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                     {'r', '\r'}, {'t', '\t'}, {'v', '\v'}};

// The other side of a pair of LetterEscapes, or 0.
char Escaped(char16_t c, int from)
{
    for (const auto &pair : LetterEscapes)
        if (c == char16_t(pair[from]))
            return pair[1 - from];
    return 0;
}

QString UnescapedName(QByteArrayView raw)
{
    // %XX and %UXXXX, as QSettings writes names that are not plain ASCII.
    QString name;
    const QString text = QString::fromUtf8(raw.trimmed());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            const bool wide = i + 5 < text.size() && text[i + 1] == u'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            bool ok = false;
            const uint code = first + digits <= text.size() ? QStringView(text).mid(first, digits).toUInt(&ok, 16) : 0;
            if (ok) {
                name += QChar(char16_t(code));
                i = first + digits - 1;
                continue;
            }
        }
        name += text[i] == u'\\' ? u'/' : text[i];
    }
    return name;
}

// A value as QSettings reads it: quotes, backslash escapes, and a bare
// comma making a list (a hand-edited "a, b" reads as that text).
std::optional<QString> UnescapedValue(QByteArrayView raw)
{
    const QString text = QString::fromUtf8(raw.trimmed());
    QStringList items;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'\\' && i + 1 < text.size()) {
            const QChar e = text[++i];
            if (const char control = Escaped(e.unicode(), 0)) {
                current += QLatin1Char(control);
            } else if (e == u'x') {
                uint code = 0;
                while (i + 1 < text.size() && IsHexDigit(text[i + 1].unicode()))
                    code = code * 16 + uint(QStringView(text).mid(++i, 1).toUInt(nullptr, 16));
                current += QChar(char16_t(code));
            } else if (e >= u'0' && e <= u'7') {
                uint code = uint(e.unicode() - '0');
                while (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'7')
                    code = code * 8 + uint(text[++i].unicode() - '0');
                current += QChar(char16_t(code));
            } else if (e != u'\n' && e != u'\r') {
                current += e;
            }
        } else if (c == u',' && !quoted) {
            items.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    QString value;
    if (items.isEmpty()) {
        value = current;
    } else {
        items.append(current.trimmed());
        value = items.join(QStringLiteral(", "));
    }
    if (value.startsWith(QStringLiteral("@@")))
        return value.mid(1);
    if (value.startsWith(QStringLiteral("@String(")) && value.endsWith(u')'))
        return value.mid(8, value.size() - 9);
    if (value == QStringLiteral("@Invalid()"))
        return std::nullopt;
    return value;
}

bool IsSectionLine(QByteArrayView line)
{
    line = line.trimmed();
    return line.startsWith('[') && line.endsWith(']');
}

// The name of the section the line begins, if it begins one.
std::optional<QString> SectionName(QByteArrayView line)
{
    if (!IsSectionLine(line))
        return std::nullopt;
    line = line.trimmed();
    return UnescapedName(line.sliced(1, line.size() - 2));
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
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot open the settings folder (%2); changes are not saved")
                       .arg(StoreDirectory(appName), ErrorText()));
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
    if (!change(text))
        return true;
    return Replace(inspection, text.Bytes(), StoreLock::Lock(appName));
}

// How QSettings writes a section or key name, and a text value.
QByteArray EscapedName(const QString &name)
{
    QByteArray result;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/')
            result += '\\';
        else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
                 u == '.')
            result += char(u);
        else if (u <= 0xff)
            result += '%' + QByteArray::number(uint(u), 16).toUpper().rightJustified(2, '0');
        else
            result += "%U" + QByteArray::number(uint(u), 16).toUpper().rightJustified(4, '0');
    }
    return result;
}

QByteArray EscapedValue(const QString &value)
{
    QString text = value;
    if (text.contains(QChar::Null))
        text = QStringLiteral("@String(") + text + u')';
    else if (text.startsWith(u'@'))
        text.prepend(u'@');
    QByteArray result;
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bool quotes = false;
    bool escapeNextIfHex = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ';' || u == ',' || u == '=')
            quotes = true;
        if (escapeNextIfHex && IsHexDigit(u)) {
            result += "\\x" + QByteArray::number(uint(u), 16);
            continue;
        }
        escapeNextIfHex = false;
        if (const char letter = Escaped(u, 1)) {
            result += '\\';
            result += letter;
        } else if (u == '"' || u == '\\') {
            result += '\\';
            result += char(u);
        } else if (u <= 0x1f) {
            result += u == 0 ? QByteArray("\\0") : "\\x" + QByteArray::number(uint(u), 16);
            escapeNextIfHex = true;
        } else {
            // Stateful, so the halves of a surrogate pair meet.
            result += toUtf8(QStringView(&c, 1));
        }
    }
    if (quotes || (!result.isEmpty() && (result.front() == ' ' || result.back() == ' '))) {
        result.prepend('"');
        result += '"';
    }
    return result;
}

} // namespace

IniText::IniText(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        m_lines = bytes.split('\n');
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
}

IniText::Found IniText::Find(const QString &section, const QString &key) const
{
    // A section may be there twice (by hand); as in QSettings, the last of
    // a key's lines is the one that counts. New keys go into the first.
    Found found;
    bool inside = false;
    bool inFirst = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QByteArrayView line = QByteArrayView(m_lines[i]).trimmed();
        if (const std::optional<QString> name = SectionName(line)) {
            inside = *name == section;
            inFirst = inside && found.section < 0;
            if (inFirst)
                found = {i, -1, i + 1};
            continue;
        }
        if (inFirst)
            found.end = i + 1;
        const qsizetype equals = line.indexOf('=');
        if (inside && equals > 0 && !line.startsWith(';') && !line.startsWith('#') &&
            UnescapedName(line.first(equals)) == key)
            found.line = i;
    }
    return found;
}

std::optional<QString> IniText::Value(const QString &section, const QString &key) const
{
    const Found found = Find(section, key);
    if (found.line < 0)
        return std::nullopt;
    const QByteArrayView line(m_lines[found.line]);
    return UnescapedValue(line.sliced(line.indexOf('=') + 1));
}

void IniText::SetValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray line = EscapedName(key) + '=' + EscapedValue(value);
    const Found found = Find(section, key);
    if (found.line >= 0) {
        m_lines[found.line] = line;
        return;
    }
    if (found.section >= 0) {
        // After the section's last entry, before the blank that parts it
        // from the next.
        qsizetype at = found.end;
        while (at > found.section + 1 && m_lines[at - 1].trimmed().isEmpty())
            --at;
        m_lines.insert(at, line);
        return;
    }
    // A new section goes where QSettings would put it in a new file: in
    // order of name among the others.
    qsizetype at = m_lines.size();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (SectionName(m_lines[i]) > section) {
            at = i;
            break;
        }
    }
    QList<QByteArray> block{'[' + EscapedName(section) + ']', line};
    if (at < m_lines.size())
        block.append(QByteArray());
    else if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
        block.prepend(QByteArray());
    for (qsizetype i = 0; i < block.size(); ++i)
        m_lines.insert(at + i, block[i]);
}

bool IniText::Remove(const QString &section, const QString &key)
{
    bool removed = false;
    for (Found found = Find(section, key); found.line >= 0; found = Find(section, key)) {
        m_lines.removeAt(found.line);
        removed = true;
    }
    if (!removed)
        return false;
    // A section of this name left without entries goes, and with it the
    // blank that parts it from the next (or, the last one, from the one
    // before).
    const auto blank = [](const QByteArray &line) { return line.trimmed().isEmpty(); };
    for (qsizetype i = 0; i < m_lines.size();) {
        if (SectionName(m_lines[i]) != section) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        bool entries = false;
        for (; end < m_lines.size() && !IsSectionLine(m_lines[end]); ++end)
            entries = entries || !blank(m_lines[end]);
        if (entries) {
            i = end;
            continue;
        }
        qsizetype begin = i;
        if (end == m_lines.size())
            while (begin > 0 && blank(m_lines[begin - 1]))
                --begin;
        m_lines.remove(begin, end - begin);
        i = begin;
    }
    return true;
}

QByteArray IniText::Bytes() const
{
    QByteArray bytes = m_lines.join('\n');
    if (!bytes.isEmpty())
        bytes += '\n';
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
    case FileState::Good:
        return IniText(inspection.data).Value(section, key).value_or(defaultValue);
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
