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

// One line as QSettings reads it. Blanks and ';' comments before it are
// skipped; it ends at a line break or a ';' outside quotes, and a backslash
// takes the next character (a line break too) into it.
struct Line {
    qsizetype start = 0, end = 0, equals = -1;
    bool quoted = false; // ran to the end of the text inside quotes
    bool escaped = false; // ends the text with a backslash that would take a line break added
};

bool NextLine(QByteArrayView d, qsizetype &i, Line &line)
{
    const qsizetype n = d.size();
    line = Line();
    while (i < n && (IsSpace(d[i]) || d[i] == ';'))
        for (const bool comment = d[i++] == ';'; comment && i < n && !IsBreak(d[i]);)
            ++i;
    for (line.start = i; i < n; ++i) {
        const char c = d[i];
        if ((IsBreak(c) || c == ';') && !line.quoted)
            break;
        if (c == '=' && !line.quoted && line.equals < 0)
            line.equals = i;
        line.quoted = line.quoted != (c == '"');
        if (c == '\\') {
            line.escaped = i + 1 == n || (i + 2 == n && d[i + 1] == '\r');
            i += (i + 1 < n) + (i + 2 < n && IsBreak(d[i + 1]) && IsBreak(d[i + 2]) && d[i + 1] != d[i + 2]);
        }
    }
    line.end = i;
    return line.end > line.start;
}

QString UnescapedKey(QByteArrayView key)
{
    const QString text = QString::fromUtf8(key);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype digits = i + 1 < text.size() && text[i + 1] == u'U' ? 4 : 2, first = i + 1 + (digits == 4);
        bool ok = false;
        const ushort code = text[i] == u'%' && first + digits <= text.size()
            ? QStringView(text).sliced(first, digits).toUShort(&ok, 16)
            : 0;
        result += ok ? QChar(code) : text[i] == u'\\' ? QChar(u'/') : text[i];
        i = ok ? first + digits - 1 : i;
    }
    return result;
}

// Each line with the section QSettings puts its keys in: "" for [General],
// else "name/". A BOM first is skipped, as QSettings does.
template <class Visit> void Walk(QByteArrayView bytes, Visit visit)
{
    qsizetype pos = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    QString section;
    for (Line line; NextLine(bytes, pos, line);) {
        const bool header = bytes[line.start] == '[';
        if (header) {
            const QByteArrayView text = bytes.sliced(line.start, line.end - line.start);
            const QByteArrayView name =
                text.first(text.contains(']') ? text.indexOf(']') : text.size()).sliced(1).trimmed();
            section = name.compare("general", Qt::CaseInsensitive) == 0 ? QString()
                : name.compare("%general", Qt::CaseInsensitive) == 0    ? QString::fromLatin1(name.sliced(1)) + u'/'
                                                                        : UnescapedKey(name) + u'/';
        }
        visit(line, header, section);
    }
}

QString KeyOf(QByteArrayView bytes, const Line &line, const QString &section)
{
    return line.equals < 0 ? QString()
                           : section + UnescapedKey(bytes.sliced(line.start, line.equals - line.start).trimmed());
}

// A value as QSettings decodes it: quotes, C escapes, blanks trimmed outside
// quotes, a bare comma between items, and each item's @-type; nullopt when an
// item would be anything but text. A list reads as its items joined by ", ".
std::optional<QString> Decode(QByteArrayView v)
{
    static constexpr char letters[] = "abfnrtv\"?'\\", values[] = "\a\b\f\n\r\t\v\"?'\\";
    QStringList items;
    QString item;
    bool quoted = false, itemQuoted = false;
    qsizetype i = 0, chop = 0;
    QStringDecoder fromUtf8(QStringDecoder::Utf8); // one per value: a BOM first goes, as in QSettings
    const auto skipBlanks = [&] {
        while (i < v.size() && IsBlank(v[i]))
            ++i;
        chop = item.size();
    };
    const auto chopBlanks = [&] {
        while (!itemQuoted && item.size() > chop && (item.back() == u' ' || item.back() == u'\t'))
            item.chop(1);
    };
    for (skipBlanks(); i < v.size();) {
        const char c = v[i++];
        if (c == '\\') {
            const char e = i < v.size() ? v[i++] : '\0';
            const int base = e == 'x' ? 16 : Digit(e, 8) >= 0 ? 8 : 0;
            if (const char *named = e ? std::strchr(letters, e) : nullptr) {
                item += QLatin1Char(values[named - letters]);
            } else if (base == 8 || (base == 16 && i < v.size() && Digit(v[i], 16) >= 0)) {
                char16_t code = base == 8 ? char16_t(e - '0') : 0;
                while (i < v.size() && Digit(v[i], base) >= 0)
                    code = char16_t(code * base + Digit(v[i++], base));
                item += QChar(code);
            } else if (IsBreak(e) && i < v.size() && IsBreak(v[i]) && v[i] != e) {
                ++i;
            }
            chop = item.size(); // the blanks before an escape stay
        } else if (c == '"') {
            itemQuoted = true;
            if (!(quoted = !quoted))
                skipBlanks();
        } else if (c == ',' && !quoted) {
            chopBlanks();
            items.append(std::exchange(item, QString()));
            itemQuoted = false;
            skipBlanks();
        } else {
            const qsizetype run =
                std::find_if(v.begin() + i, v.end(), [](char c) { return c == '\\' || c == '"' || c == ','; }) -
                v.begin();
            item += fromUtf8(v.sliced(i - 1, run - i + 1));
            i = run;
        }
    }
    chopBlanks();
    items.append(item);
    static constexpr const char16_t *types[] = {u"@ByteArray(", u"@Variant(", u"@DateTime(", u"@Rect(",
                                                u"@Size(",      u"@Point(",   u"@Invalid()"};
    for (QString &each : items) {
        const bool typed = each.endsWith(u')');
        if (typed && each.startsWith(u"@String("))
            each = each.sliced(8).chopped(1);
        else if (typed &&
                 std::any_of(std::begin(types), std::end(types), [&](const char16_t *t) { return each.startsWith(t); }))
            return std::nullopt;
        else if (each.startsWith(u"@@"))
            each.remove(0, 1);
    }
    return items.join(QStringLiteral(", "));
}

QByteArray EscapedKey(const QString &key)
{
    QByteArray result;
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        const bool plain = c < 0x80 && (qc.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.');
        result += c == u'/' ? QByteArray("\\")
            : plain
            ? QByteArray(1, char(c))
            : (c <= 0xff ? "%" : "%U") + QByteArray::number(c, 16).toUpper().rightJustified(c <= 0xff ? 2 : 4, '0');
    }
    return result;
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
    bool quotes = false, hexNext = false, raw = false;
    for (const QChar &qc : std::as_const(value)) {
        const char16_t c = qc.unicode();
        const char *named = c && c < 0x80 ? std::strchr(values, char(c)) : nullptr;
        const bool hex =
            (c < 0x20 && !named) || (c == 0xfeff && !raw) || (hexNext && c < 0x80 && Digit(char(c), 16) >= 0);
        quotes = quotes || c == u';' || c == u',' || c == u'=';
        hexNext = hex;
        raw = raw || !(named || hex);
        result += named ? QByteArray("\\") + letters[named - values]
            : c == 0    ? QByteArray("\\0")
            : hex       ? "\\x" + QByteArray::number(c, 16)
                        : toUtf8(QStringView(&qc, 1));
    }
    return quotes || result.startsWith(' ') || result.endsWith(' ') ? '"' + result + '"' : result;
}

const auto FullKey = [](const QString &section, const QString &key) { return section + u'/' + key; };

// The line QSettings takes a key from: of its lines, the one in the section
// it parses last (by name), and the later one within a section.
std::optional<Line> Entry(QByteArrayView bytes, const QString &fullKey)
{
    std::optional<Line> found;
    QString foundIn;
    Walk(bytes, [&](const Line &line, bool header, const QString &section) {
        if (!header && (!found || section >= foundIn) && KeyOf(bytes, line, section) == fullKey)
            std::tie(found, foundIn) = std::pair(line, section);
    });
    return found;
}

const auto ValueOf = [](QByteArrayView bytes, const Line &l) {
    return bytes.sliced(l.equals + 1, l.end - l.equals - 1);
};

// Past a line's trailing comment and its line break; and back over its blanks.
qsizetype PastBreak(QByteArrayView bytes, qsizetype at)
{
    at = std::find_if(bytes.begin() + at, bytes.end(), IsBreak) - bytes.begin();
    return at + (at < bytes.size()) + (at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n');
}
qsizetype LineBegin(QByteArrayView bytes, qsizetype at)
{
    while (at > 0 && IsBlank(bytes[at - 1]))
        --at;
    return at;
}

} // namespace

std::optional<IniText> IniText::Parse(QByteArrayView bytes)
{
    bool good = bytes.isValidUtf8() &&
        std::none_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x20 && c != '\t' && !IsBreak(c); });
    if (good)
        Walk(bytes, [&](const Line &line, bool header, const QString &) {
            const QByteArrayView text = bytes.sliced(line.start, line.end - line.start);
            good = good && !line.quoted &&
                (header                 ? text.trimmed().endsWith(']')
                     : line.equals >= 0 ? Decode(ValueOf(bytes, line)).has_value()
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
    return line ? Decode(ValueOf(m_bytes, *line)) : std::nullopt;
}

void IniText::SetValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray escaped = EscapedValue(value);
    if (const std::optional<Line> line = Entry(m_bytes, FullKey(section, key))) {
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
    Walk(m_bytes, [&](const Line &line, bool isHeader, const QString &name) {
        if (isHeader && name == own && !header)
            header = line;
        else if (isHeader && at < 0 && !name.isEmpty() && name.chopped(1) > section)
            at = LineBegin(m_bytes, line.start);
        if (!isHeader && line.equals >= 0 && name == own && !next)
            (KeyOf(m_bytes, line, name).sliced(own.size()) > key ? next : lastOwn) = line;
        anyKey = anyKey || (!isHeader && line.equals >= 0);
        last = line;
    });
    QByteArray text = EscapedKey(key) + '=' + escaped + '\n';
    const std::optional<Line> after = lastOwn ? lastOwn : header;
    if (!next && !after)
        text = (at < 0 && anyKey ? "\n[" : "[") + EscapedKey(section) + "]\n" + text + (at < 0 ? "" : "\n");
    at = next ? LineBegin(m_bytes, next->start) : after ? PastBreak(m_bytes, after->end) : at < 0 ? m_bytes.size() : at;
    // At the end, after a line that did not end, one is ended first.
    const bool ended = at > 0 && IsBreak(m_bytes[at - 1]) && (!last || last->end < m_bytes.size());
    if (at == m_bytes.size() && at > 0 && !ended)
        text.prepend(last && last->end == at && last->escaped ? "\n\n" : "\n");
    m_bytes.insert(at, text);
}

void IniText::Remove(const QString &section, const QString &key)
{
    const QString fullKey = FullKey(section, key), own = section + u'/';
    const qsizetype size = m_bytes.size();
    // What goes, in order: the key's lines and those of keys below it, as
    // QSettings removes them, and a header of the section left with nothing
    // under it (comments count), with the blank lines before it when last.
    QList<std::pair<qsizetype, qsizetype>> cuts;
    qsizetype block = -1, blockCuts = 0, previous = 0;
    bool removed = false;
    const auto close = [&](qsizetype next) {
        qsizetype at = block;
        while (block >= 0 && next == size && at > (blockCuts ? cuts[blockCuts - 1].second : 0) &&
               IsBreak(m_bytes[at - 1]))
            --at;
        if (block >= 0) {
            cuts.resize(blockCuts);
            cuts.append(
                {at == 0 || at == block ? at : PastBreak(m_bytes, at), next == size ? next : LineBegin(m_bytes, next)});
        }
        block = -1;
    };
    const auto gap = [&](qsizetype to) {
        block = std::all_of(m_bytes.begin() + previous, m_bytes.begin() + to, IsSpace) ? block : -1;
    };
    Walk(m_bytes, [&](const Line &line, bool header, const QString &name) {
        gap(line.start);
        previous = line.end;
        const QString k = header ? QString() : KeyOf(m_bytes, line, name);
        if (header) {
            close(line.start);
            if (name == own)
                std::tie(block, blockCuts) = std::pair(LineBegin(m_bytes, line.start), cuts.size());
        } else if (line.equals >= 0 && (k == fullKey || k.startsWith(fullKey + u'/'))) {
            removed = true;
            cuts.append({LineBegin(m_bytes, line.start),
                         line.end < size && IsBreak(m_bytes[line.end]) ? PastBreak(m_bytes, line.end) : line.end});
        } else {
            block = -1;
        }
    });
    if (!removed)
        return;
    gap(size);
    close(size);
    for (auto cut = cuts.crbegin(); cut != cuts.crend(); ++cut)
        m_bytes.remove(cut->first, cut->second - cut->first);
}

} // namespace settings
