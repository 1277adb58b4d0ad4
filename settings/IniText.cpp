#include "settings/IniText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace settings {

namespace {

constexpr auto IsBreak = [](char c) { return c == '\n' || c == '\r'; };
constexpr auto IsBlank = [](char c) { return c == ' ' || c == '\t'; };
constexpr auto IsSpace = [](char c) { return IsBlank(c) || IsBreak(c); };
constexpr auto Digit = [](char c, int base) {
    const int value = std::isxdigit(uchar(c)) ? (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10) : 99;
    return value < base ? value : -1;
};

// Past the next line break (CR LF as one).
qsizetype PastBreak(QByteArrayView bytes, qsizetype at)
{
    at = std::find_if(bytes.begin() + at, bytes.end(), IsBreak) - bytes.begin();
    return at + (at < bytes.size()) + (at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n');
}

// A section or key name as QSettings reads it: a backslash is a slash,
// %XX and %UXXXX are characters. In one pass: a name may be megabytes long.
QString UnescapedKey(QByteArrayView key)
{
    const QString text = QString::fromUtf8(key);
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            const qsizetype digits = QStringView(text).sliced(i + 1).startsWith(u'U') ? 4 : 2, first = i + 1 + digits / 4;
            bool ok = false;
            const ushort code =
                first + digits <= text.size() ? QStringView(text).sliced(first, digits).toUShort(&ok, 16) : 0;
            if (ok) {
                name += QChar(code);
                i = first + digits - 1;
                continue;
            }
        }
        name += text[i] == u'\\' ? QChar(u'/') : text[i];
    }
    return name;
}

// A line in its section ("" for [General], else "name/"); an entry's whole
// key, as QSettings names it, is the two together. They are never joined: a
// section's name may be megabytes long, and be the section of every line.
struct Line {
    qsizetype begin = 0, end = 0, equals = -1; // begin: before the blanks that lead it
    bool header = false, quoted = false; // quoted: ran to the end inside quotes
    bool escaped = false; // ends with a backslash that would take a line break added
    QString section, key;
    QByteArrayView text, value;
};

// Each line as QSettings reads it, after a BOM: blanks, breaks and ';'
// comments before it are skipped; it ends at a break or ';' outside quotes;
// a backslash takes the next character (CR LF and LF CR as one).
template <class Visit> void Walk(QByteArrayView d, Visit visit)
{
    QString section;
    for (qsizetype i = d.startsWith("\xef\xbb\xbf") ? 3 : 0;;) {
        while (i < d.size() && (IsSpace(d[i]) || d[i] == ';'))
            if (d[i++] == ';')
                while (i < d.size() && !IsBreak(d[i]))
                    ++i;
        Line line;
        const qsizetype start = i;
        for (; i < d.size() && (line.quoted || !(IsBreak(d[i]) || d[i] == ';')); ++i) {
            if (d[i] == '"') {
                line.quoted = !line.quoted;
            } else if (d[i] == '=' && !line.quoted && line.equals < 0) {
                line.equals = i;
            } else if (d[i] == '\\') {
                line.escaped = i + 1 == d.size() || (i + 2 == d.size() && d[i + 1] == '\r');
                if (i + 1 < d.size())
                    i += 1 + (i + 2 < d.size() && IsBreak(d[i + 1]) && IsBreak(d[i + 2]) && d[i + 1] != d[i + 2]);
            }
        }
        if ((line.end = i) == start)
            return;
        for (line.begin = start; line.begin > 0 && IsBlank(d[line.begin - 1]);)
            --line.begin;
        line.text = d.sliced(start, i - start);
        if ((line.header = line.text.startsWith('['))) {
            const qsizetype close = line.text.indexOf(']');
            const QByteArrayView name = line.text.first(close < 0 ? line.text.size() : close).sliced(1).trimmed();
            section = name.compare("general", Qt::CaseInsensitive) == 0 ? QString()
                : name.compare("%general", Qt::CaseInsensitive) == 0    ? QString::fromLatin1(name.sliced(1)) + u'/'
                                                                        : UnescapedKey(name) + u'/';
            line.equals = -1;
        } else if (line.equals >= 0) {
            line.key = UnescapedKey(line.text.first(line.equals - start).trimmed());
            line.value = line.text.sliced(line.equals + 1 - start);
        }
        line.section = section;
        visit(line);
    }
}

// A value as QSettings decodes it: quotes, C escapes, blanks trimmed outside
// quotes, a bare comma between items, and each item's @-type; nullopt when an
// item would be anything but text. A list reads as its items joined by ", ".
std::optional<QString> Decode(QByteArrayView v)
{
    static constexpr char letters[] = "abfnrtv\"?'\\", values[] = "\a\b\f\n\r\t\v\"?'\\";
    static constexpr const char16_t *types[] = {u"@ByteArray(", u"@Variant(", u"@DateTime(", u"@Rect(",
                                                u"@Size(",      u"@Point(",   u"@Invalid()"};
    QStringDecoder fromUtf8(QStringDecoder::Utf8); // one per value: a BOM first goes, as in QSettings
    QStringList items;
    QString item;
    bool quoted = false, itemQuoted = false;
    qsizetype i = 0, kept = 0; // the blanks before kept stay
    const auto skipBlanks = [&] {
        while (i < v.size() && IsBlank(v[i]))
            ++i;
        kept = item.size();
    };
    const auto endItem = [&] { // false: not text
        while (!itemQuoted && item.size() > kept && (item.back() == u' ' || item.back() == u'\t'))
            item.chop(1);
        const bool typed = item.endsWith(u')');
        if (typed && item.startsWith(u"@String("))
            item = item.sliced(8).chopped(1);
        else if (typed && std::any_of(std::begin(types), std::end(types), [&](auto t) { return item.startsWith(t); }))
            return false;
        else if (item.startsWith(u"@@"))
            item.remove(0, 1);
        items.append(std::exchange(item, QString()));
        itemQuoted = false;
        return true;
    };
    for (skipBlanks(); i < v.size();) {
        const char c = v[i++];
        if (c == '\\') {
            const char e = i < v.size() ? v[i++] : '\0';
            const int base = e == 'x' ? 16 : 8;
            if (const char *named = e ? std::strchr(letters, e) : nullptr) {
                item += QLatin1Char(values[named - letters]);
            } else if (Digit(e, 8) >= 0 || (e == 'x' && i < v.size() && Digit(v[i], 16) >= 0)) {
                char16_t code = e == 'x' ? 0 : char16_t(e - '0');
                while (i < v.size() && Digit(v[i], base) >= 0)
                    code = char16_t(code * base + Digit(v[i++], base));
                item += QChar(code);
            } else if (IsBreak(e) && i < v.size() && IsBreak(v[i]) && v[i] != e) {
                ++i;
            }
            kept = item.size();
        } else if (c == '"') {
            itemQuoted = true;
            quoted = !quoted;
            if (!quoted)
                skipBlanks();
        } else if (c == ',' && !quoted) {
            if (!endItem())
                return std::nullopt;
            skipBlanks();
        } else {
            const auto run =
                std::find_if(v.begin() + i, v.end(), [](char c) { return c == '\\' || c == '"' || c == ','; });
            item += fromUtf8(QByteArrayView(v.begin() + i - 1, run));
            i = run - v.begin();
        }
    }
    return endItem() ? std::optional(items.join(QStringLiteral(", "))) : std::nullopt;
}

// A string as QSettings writes it; but a BOM that would be the first
// character QSettings decodes, which it drops, is written as an escape.
QByteArray EscapedValue(QString value)
{
    static constexpr char letters[] = "abfnrtv\"\\", values[] = "\a\b\f\n\r\t\v\"\\";
    if (value.contains(QChar::Null))
        value = QStringLiteral("@String(") + value + u')';
    else if (value.startsWith(u'@'))
        value.prepend(u'@');
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    QByteArray result;
    bool quotes = false, hex = false, raw = false;
    for (const QChar &qc : std::as_const(value)) {
        const char16_t c = qc.unicode();
        const char *named = c && c < 0x80 ? std::strchr(values, char(c)) : nullptr;
        // A hex escape would take the digits after it: they are escaped too.
        hex = !named && (c < 0x20 || (c == 0xfeff && !raw) || (hex && c < 0x80 && Digit(char(c), 16) >= 0));
        raw = raw || !(named || hex);
        quotes = quotes || c == u';' || c == u',' || c == u'=';
        result += named ? QByteArray("\\") + letters[named - values]
            : c == 0    ? QByteArray("\\0")
            : hex       ? "\\x" + QByteArray::number(c, 16)
                        : toUtf8(QStringView(&qc, 1));
    }
    return quotes || result.startsWith(' ') || result.endsWith(' ') ? '"' + result + '"' : result;
}

// Whether an entry's whole key is fullKey.
bool IsKey(const Line &line, QStringView fullKey)
{
    return line.equals >= 0 && fullKey.startsWith(line.section) && fullKey.sliced(line.section.size()) == line.key;
}

// Whether an entry's whole key begins with prefix.
bool BeginsWith(const Line &line, QStringView prefix)
{
    if (line.equals < 0)
        return false;
    if (line.section.size() >= prefix.size())
        return line.section.startsWith(prefix);
    return prefix.startsWith(line.section) && line.key.startsWith(prefix.sliced(line.section.size()));
}

// The line QSettings takes a key from: of its lines, the one in the section
// it parses last (by name), and the later one within a section.
std::optional<Line> Entry(QByteArrayView bytes, const QString &fullKey)
{
    std::optional<Line> found;
    Walk(bytes, [&](const Line &line) {
        if (IsKey(line, fullKey) && (!found || line.section >= found->section))
            found = line;
    });
    return found;
}

} // namespace

std::optional<IniText> IniText::Parse(QByteArrayView bytes)
{
    bool good = bytes.isValidUtf8() &&
        std::none_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x20 && c != '\t' && !IsBreak(c); });
    if (good)
        Walk(bytes, [&](const Line &line) {
            good = good && !line.quoted &&
                (line.header            ? line.text.trimmed().endsWith(']')
                     : line.equals >= 0 ? Decode(line.value).has_value()
                                        : line.text.startsWith('#'));
        });
    return good ? std::optional(IniText(bytes.toByteArray())) : std::nullopt;
}

std::optional<QString> IniText::Value(const QString &section, const QString &key) const
{
    const std::optional<Line> line = Entry(m_bytes, section + u'/' + key);
    return line ? Decode(line->value) : std::nullopt;
}

void IniText::SetValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray escaped = EscapedValue(value);
    if (const std::optional<Line> line = Entry(m_bytes, section + u'/' + key)) {
        qsizetype end = line->end;
        while (end > line->equals + 1 && IsBlank(m_bytes[end - 1]))
            --end;
        m_bytes.replace(line->equals + 1, end - line->equals - 1, escaped);
        return;
    }
    // QSettings writes sections and keys in order of name, [General] first:
    // a new key goes before the first of its section that sorts after it,
    // a new section before the first that does.
    const QString own = section + u'/';
    std::optional<Line> header, next, lastOwn, last;
    qsizetype at = -1;
    bool anyKey = false;
    Walk(m_bytes, [&](const Line &line) {
        if (line.header && line.section == own && !header)
            header = line;
        else if (line.header && at < 0 && !line.section.isEmpty() && line.section.chopped(1) > section)
            at = line.begin;
        if (line.equals >= 0 && line.section == own && !next)
            (line.key > key ? next : lastOwn) = line;
        anyKey = anyKey || line.equals >= 0;
        last = line;
    });
    // Names as QSettings writes them, for the plain ASCII names the store uses.
    const auto escapedKey = [](const QString &name) { return name.toLatin1().toPercentEncoding({}, "~"); };
    QByteArray text = escapedKey(key) + '=' + escaped + '\n';
    const std::optional<Line> after = lastOwn ? lastOwn : header;
    if (!next && !after)
        text = (at < 0 && anyKey ? "\n[" : "[") + escapedKey(section) + "]\n" + text + (at < 0 ? "" : "\n");
    at = next ? next->begin : after ? PastBreak(m_bytes, after->end) : at < 0 ? m_bytes.size() : at;
    // At the end, after a line that did not end, one is ended first.
    const bool ended = at > 0 && IsBreak(m_bytes[at - 1]) && (!last || last->end < m_bytes.size());
    if (at == m_bytes.size() && at > 0 && !ended)
        text.prepend(last && last->end == at && last->escaped ? "\n\n" : "\n");
    m_bytes.insert(at, text);
}

void IniText::Remove(const QString &section, const QString &key)
{
    // First the key's lines and those of keys below it, as QSettings removes
    // them.
    const QString fullKey = section + u'/' + key;
    QByteArray kept;
    qsizetype from = 0;
    Walk(m_bytes, [&](const Line &line) {
        if (IsKey(line, fullKey) || BeginsWith(line, fullKey + u'/')) {
            kept += QByteArrayView(m_bytes).sliced(from, line.begin - from);
            from = line.end < m_bytes.size() && IsBreak(m_bytes[line.end]) ? PastBreak(m_bytes, line.end) : line.end;
        }
    });
    if (from == 0)
        return;
    m_bytes = kept + m_bytes.sliced(from);
    // Then a section of ours left with nothing under it (comments count),
    // with the blank lines before it when it is the last.
    QList<std::pair<qsizetype, qsizetype>> cuts;
    std::optional<Line> header;
    const auto close = [&](qsizetype next) {
        if (!header || !std::all_of(m_bytes.begin() + header->end, m_bytes.begin() + next, IsSpace))
            return;
        qsizetype at = header->begin;
        while (next == m_bytes.size() && at > (cuts.isEmpty() ? 0 : cuts.back().second) && IsBreak(m_bytes[at - 1]))
            --at;
        cuts.append({at == 0 || at == header->begin ? at : PastBreak(m_bytes, at), next});
    };
    Walk(m_bytes, [&](const Line &line) {
        if (line.header) {
            close(line.begin);
            header = line.section == section + u'/' ? std::optional(line) : std::nullopt;
        }
    });
    close(m_bytes.size());
    for (auto cut = cuts.crbegin(); cut != cuts.crend(); ++cut)
        m_bytes.remove(cut->first, cut->second - cut->first);
}

} // namespace settings
