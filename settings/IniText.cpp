#include "settings/IniText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <utility>

namespace settings {

namespace {

bool IsBreak(char c) { return c == '\n' || c == '\r'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || IsBreak(c); }
int Digit(char c, int base)
{
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    return value < base ? value : -1;
}

// One line as QSettings reads it. Blanks and ';' comments before it are
// skipped; it ends at a line break or a ';' outside quotes, and a backslash
// takes the next character (a line break too) into it.
struct Line {
    qsizetype start = 0, end = 0, equals = -1;
    bool quoted = false; // ran to the end of the text inside quotes
    bool escaped = false; // ends the text with a backslash that would take a line break added
};

bool NextLine(QByteArrayView d, qsizetype &pos, Line &line)
{
    const qsizetype n = d.size();
    line = Line();
    qsizetype i = pos;
    for (;;) {
        while (i < n && IsSpace(d[i]))
            ++i;
        if (i == n || d[i] != ';')
            break;
        while (i < n && !IsBreak(d[i]))
            ++i;
    }
    line.start = i;
    while (i < n) {
        const char c = d[i++];
        if (c == '=' && !line.quoted && line.equals < 0) {
            line.equals = i - 1;
        } else if ((IsBreak(c) || c == ';') && !line.quoted) {
            --i;
            break;
        } else if (c == '\\') {
            line.escaped = i == n || (i + 1 == n && d[i] == '\r');
            if (i < n && ++i < n && IsBreak(d[i]) && IsBreak(d[i - 1]) && d[i] != d[i - 1])
                ++i;
        } else if (c == '"') {
            line.quoted = !line.quoted;
        }
    }
    line.end = pos = i;
    return line.end > line.start;
}

QString UnescapedKey(QByteArrayView key)
{
    const QString text = QString::fromUtf8(key);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype digits = i + 1 < text.size() && text[i + 1] == u'U' ? 4 : 2;
        const qsizetype first = i + 1 + (digits == 4);
        bool ok = false;
        const ushort code = text[i] == u'%' && first + digits <= text.size()
            ? QStringView(text).sliced(first, digits).toUShort(&ok, 16)
            : 0;
        if (ok)
            i = first + digits - 1;
        result += ok ? QChar(code) : text[i] == u'\\' ? QChar(u'/') : text[i];
    }
    return result;
}

// A section as QSettings names its keys: "" for [General], else "name/".
QString SectionOf(QByteArrayView header)
{
    const QByteArrayView name = header.first(header.contains(']') ? header.indexOf(']') : header.size()).sliced(1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1)) + u'/';
    return UnescapedKey(name) + u'/';
}

QString KeyOf(QByteArrayView bytes, const Line &line, const QString &section)
{
    return section + UnescapedKey(bytes.sliced(line.start, line.equals - line.start).trimmed());
}

// Each line with the section it is in; a BOM is skipped, as QSettings does.
template <class Visit> void Walk(QByteArrayView bytes, Visit visit)
{
    qsizetype pos = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    QString section;
    Line line;
    while (NextLine(bytes, pos, line)) {
        const bool header = bytes[line.start] == '[';
        if (header)
            section = SectionOf(bytes.sliced(line.start, line.end - line.start));
        visit(line, header, section);
    }
}

void ChopBlanks(QString &text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
}

// A value's text as QSettings decodes it; nullopt when QSettings would make
// anything else of it.
std::optional<QString> Text(const QString &item)
{
    if (!item.startsWith(u'@'))
        return item;
    if (item.endsWith(u')')) {
        if (item.startsWith(u"@String("))
            return item.sliced(8).chopped(1);
        for (const char16_t *binary : {u"@ByteArray(", u"@Variant(", u"@DateTime(", u"@Rect(", u"@Size(", u"@Point("})
            if (item.startsWith(binary))
                return std::nullopt;
        if (item == QStringView(u"@Invalid()"))
            return std::nullopt;
    }
    return item.startsWith(u"@@") ? item.sliced(1) : item;
}

// QSettings' unescaping: quotes, C escapes, blanks trimmed outside quotes, and
// a bare comma between items; a list reads as its items joined by ", ".
std::optional<QString> Decode(QByteArrayView v)
{
    static constexpr char letters[] = "abfnrtv\"?'\\", values[] = "\a\b\f\n\r\t\v\"?'\\";
    QStringList items;
    QString item;
    bool quoted = false, itemQuoted = false, chopAtEnd = true;
    qsizetype i = 0, chop = 0;
    QStringDecoder fromUtf8(QStringDecoder::Utf8); // one for the value: a BOM first in it goes, as in QSettings
    const auto skipBlanks = [&] {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
            ++i;
        chop = item.size();
    };
    skipBlanks();
    while (i < v.size()) {
        const char c = v[i++];
        if (c == '\\') {
            const char e = i < v.size() ? v[i++] : '\0';
            const int base = e == 'x' ? 16 : Digit(e, 8) >= 0 ? 8 : 0;
            if (const char *named = e ? std::strchr(letters, e) : nullptr) {
                item += QLatin1Char(values[named - letters]);
            } else if (!e || (base == 16 && i == v.size())) {
                chopAtEnd = false;
                break;
            } else if (base == 8 || (base == 16 && Digit(v[i], 16) >= 0)) {
                char16_t code = base == 8 ? char16_t(e - '0') : 0;
                while (i < v.size() && Digit(v[i], base) >= 0)
                    code = char16_t(code * base + Digit(v[i++], base));
                item += QChar(code);
                if (i == v.size()) {
                    chopAtEnd = false;
                    break;
                }
            } else if (IsBreak(e) && i < v.size() && IsBreak(v[i]) && v[i] != e) {
                ++i;
            }
            chop = item.size();
        } else if (c == '"') {
            itemQuoted = true;
            quoted = !quoted;
            if (!quoted)
                skipBlanks();
        } else if (c == ',' && !quoted) {
            if (!itemQuoted)
                ChopBlanks(item, chop);
            items.append(std::exchange(item, QString()));
            itemQuoted = false;
            skipBlanks();
        } else {
            qsizetype j = i;
            while (j < v.size() && v[j] != '\\' && v[j] != '"' && v[j] != ',')
                ++j;
            item += fromUtf8(v.sliced(i - 1, j - i + 1));
            i = j;
        }
    }
    if (chopAtEnd && !itemQuoted)
        ChopBlanks(item, chop);
    items.append(item);
    for (QString &each : items) {
        const std::optional<QString> text = Text(each);
        if (!text)
            return std::nullopt;
        each = *text;
    }
    return items.join(QStringLiteral(", "));
}

QByteArray EscapedKey(const QString &key)
{
    QByteArray result;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/')
            result += '\\';
        else if (c < 0x80 && (qc.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
            result += char(c);
        else
            result += (c <= 0xff ? "%" : "%U") + QByteArray::number(c, 16).toUpper().rightJustified(c <= 0xff ? 2 : 4, '0');
    }
    return result;
}

// A string as QSettings writes it; but a byte order mark that would be the
// first character QSettings decodes, which it drops, is written as an escape.
QByteArray EscapedValue(QString value)
{
    static constexpr char letters[] = "abfnrtv\"\\", values[] = "\a\b\f\n\r\t\v\"\\";
    if (value.contains(QChar::Null))
        value = QStringLiteral("@String(") + value + u')';
    else if (value.startsWith(u'@'))
        value.prepend(u'@');
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    QByteArray result;
    bool quotes = false, hexNext = false, raw = false;
    for (const QChar &qc : std::as_const(value)) {
        const char16_t c = qc.unicode();
        quotes = quotes || c == u';' || c == u',' || c == u'=';
        if (hexNext && c < 0x80 && Digit(char(c), 16) >= 0) {
            result += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        const char *named = c && c < 0x80 ? std::strchr(values, char(c)) : nullptr;
        const bool bom = c == 0xfeff && !raw;
        hexNext = (c < 0x20 && !named) || bom;
        raw = raw || !(named || c < 0x20 || bom);
        if (named)
            result += QByteArray("\\") + letters[named - values];
        else if (c == 0)
            result += "\\0";
        else if (c < 0x20 || bom)
            result += "\\x" + QByteArray::number(c, 16);
        else
            result += toUtf8(QStringView(&qc, 1));
    }
    if (quotes || result.startsWith(' ') || result.endsWith(' '))
        result = '"' + result + '"';
    return result;
}

QString FullKey(const QString &section, const QString &key) { return section + u'/' + key; }

// The line QSettings takes a key from: of its lines, the one in the section
// it parses last (by name), and the later one within a section.
std::optional<Line> Entry(QByteArrayView bytes, const QString &fullKey)
{
    std::optional<Line> found;
    QString foundIn;
    Walk(bytes, [&](const Line &line, bool header, const QString &section) {
        if (!header && line.equals >= 0 && (!found || section >= foundIn) && KeyOf(bytes, line, section) == fullKey) {
            found = line;
            foundIn = section;
        }
    });
    return found;
}

// Past a line's trailing comment and its line break.
qsizetype PastBreak(QByteArrayView bytes, qsizetype at)
{
    while (at < bytes.size() && !IsBreak(bytes[at]))
        ++at;
    return at + (at < bytes.size()) + (at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n');
}

// From the start of a line's own blanks.
qsizetype LineBegin(QByteArrayView bytes, qsizetype at)
{
    while (at > 0 && (bytes[at - 1] == ' ' || bytes[at - 1] == '\t'))
        --at;
    return at;
}

} // namespace

std::optional<IniText> IniText::Parse(QByteArrayView bytes)
{
    if (!bytes.isValidUtf8())
        return std::nullopt;
    for (const char c : bytes)
        if (uchar(c) < 0x20 && c != '\t' && !IsBreak(c))
            return std::nullopt;
    bool good = true;
    Walk(bytes, [&](const Line &line, bool header, const QString &) {
        const QByteArrayView text = bytes.sliced(line.start, line.end - line.start);
        good = good && !line.quoted &&
            (header             ? text.trimmed().endsWith(']')
                 : line.equals >= 0 ? Decode(bytes.sliced(line.equals + 1, line.end - line.equals - 1)).has_value()
                                    : text.startsWith('#'));
    });
    if (!good)
        return std::nullopt;
    IniText text;
    text.m_bytes = bytes.toByteArray();
    return text;
}

std::optional<QString> IniText::Value(const QString &section, const QString &key) const
{
    const std::optional<Line> line = Entry(m_bytes, FullKey(section, key));
    if (!line)
        return std::nullopt;
    return Decode(QByteArrayView(m_bytes).sliced(line->equals + 1, line->end - line->equals - 1));
}

void IniText::SetValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray escaped = EscapedValue(value);
    if (const std::optional<Line> line = Entry(m_bytes, FullKey(section, key))) {
        qsizetype end = line->end;
        while (end > line->equals + 1 && (m_bytes[end - 1] == ' ' || m_bytes[end - 1] == '\t'))
            --end;
        m_bytes.replace(line->equals + 1, end - line->equals - 1, escaped);
        return;
    }
    // QSettings writes sections and keys in order of name, [General] first:
    // a new key goes before the first of its section that sorts after it,
    // a new section before the first that does.
    const QString own = section + u'/';
    std::optional<Line> header, next, lastOwn, last;
    qsizetype before = -1;
    bool anyKey = false;
    Walk(m_bytes, [&](const Line &line, bool isHeader, const QString &name) {
        if (isHeader && name == own && !header)
            header = line;
        else if (isHeader && before < 0 && !name.isEmpty() && name.chopped(1) > section)
            before = LineBegin(m_bytes, line.start);
        if (!isHeader && line.equals >= 0 && name == own && !next)
            (KeyOf(m_bytes, line, name).sliced(own.size()) > key ? next : lastOwn) = line;
        anyKey = anyKey || (!isHeader && line.equals >= 0);
        last = line;
    });
    QByteArray text = EscapedKey(key) + '=' + escaped + '\n';
    const std::optional<Line> after = lastOwn ? lastOwn : header;
    qsizetype at = next ? LineBegin(m_bytes, next->start) : after ? PastBreak(m_bytes, after->end) : before;
    if (!next && !after)
        text = (before < 0 && anyKey ? "\n[" : "[") + EscapedKey(section) + "]\n" + text + (before < 0 ? "" : "\n");
    if (at < 0)
        at = m_bytes.size();
    const bool lineStart = at > 0 && IsBreak(m_bytes[at - 1]) && !(last && last->end == m_bytes.size());
    if (at == m_bytes.size() && at > 0 && !lineStart)
        text.prepend(last && last->end == at && last->escaped ? "\n\n" : "\n");
    m_bytes.insert(at, text);
}

void IniText::Remove(const QString &section, const QString &key)
{
    const QString fullKey = FullKey(section, key), own = section + u'/';
    // The key's lines, and those of keys below it, as QSettings removes them.
    QList<Line> lines;
    Walk(m_bytes, [&](const Line &line, bool header, const QString &name) {
        const QString k = !header && line.equals >= 0 ? KeyOf(m_bytes, line, name) : QString();
        if (!header && line.equals >= 0 && (k == fullKey || k.startsWith(fullKey + u'/')))
            lines.prepend(line);
    });
    if (lines.isEmpty())
        return;
    for (const Line &line : std::as_const(lines)) {
        const qsizetype end = line.end < m_bytes.size() && IsBreak(m_bytes[line.end]) ? PastBreak(m_bytes, line.end) : line.end;
        const qsizetype begin = LineBegin(m_bytes, line.start);
        m_bytes.remove(begin, end - begin);
    }
    // A header of the section with nothing left under it goes too, with
    // the blank line before it when it was the last.
    QList<std::pair<qsizetype, qsizetype>> empty;
    std::optional<Line> open;
    const auto close = [&](qsizetype next) {
        const QByteArrayView rest = QByteArrayView(m_bytes).sliced(open->end, next - open->end);
        if (std::all_of(rest.begin(), rest.end(), IsSpace))
            empty.prepend({LineBegin(m_bytes, open->start), next == m_bytes.size() ? next : LineBegin(m_bytes, next)});
        open.reset();
    };
    Walk(m_bytes, [&](const Line &line, bool header, const QString &name) {
        if (open && header)
            close(line.start);
        else if (open)
            open.reset();
        if (header && name == own)
            open = line;
    });
    if (open)
        close(m_bytes.size());
    for (auto [begin, end] : std::as_const(empty)) {
        if (end == m_bytes.size()) {
            const qsizetype limit = empty.size() > 1 ? empty[1].second : 0;
            qsizetype at = begin;
            while (at > limit && IsBreak(m_bytes[at - 1]))
                --at;
            begin = at == 0 ? 0 : at < begin ? PastBreak(m_bytes, at) : begin;
        }
        m_bytes.remove(begin, end - begin);
    }
}

} // namespace settings
