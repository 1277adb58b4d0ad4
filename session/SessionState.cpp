/*
 * Turns a timer's state into a small text file and back, and works out the names and commands that
 * go with that file. Writer and reader share one table of keys and one spelling of the run words,
 * so the order of the lines is part of the format. Reading is strict: a wrong line, number or
 * encoding refuses the whole file, and no half-filled state is returned. The remaining functions
 * bring the elapsed time up to a given instant, build the file name from the session's id and key,
 * and build the command that deletes the files.
 */
#include "session/SessionState.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace session {

namespace {

// Compared whole when read, so a file with any other first line is refused.
constexpr QByteArrayView Header = "tallyvex session state 1";

// The keys, in the order they are written.
constexpr std::array<QByteArrayView, 8> Keys = {"name", "run", "elapsed-ms", "taken-at-ms",
                                                "monitor", "left-tw", "top-tw", "minimized"};

QByteArrayView RunWord(TimerState::Run run)
{
    switch (run) {
    case TimerState::Run::Counting:
        return "counting";
    case TimerState::Run::Paused:
        return "paused";
    case TimerState::Run::Idle:
        break;
    }
    return "idle";
}

// Tries each run against RunWord(), so the words are spelled in one place; a run added to the enum
// must join this list to be readable.
std::optional<TimerState::Run> RunFromWord(QByteArrayView word)
{
    for (const TimerState::Run run : {TimerState::Run::Idle, TimerState::Run::Counting, TimerState::Run::Paused}) {
        if (word == RunWord(run))
            return run;
    }
    return std::nullopt;
}

// Newlines and '=' come out as %0A and %3D, so a value stays on its own line whatever the text
// holds.
QByteArray Encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~';
}

// Only what toPercentEncoding() writes, and only whole UTF-8 once decoded:
// QByteArray::fromPercentEncoding() would pass a stray '%' through.
std::optional<QString> Decoded(QByteArrayView value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '%') {
            // Both digits must lie inside the value: "%4" has size 2 and is refused at i = 0,
            // "%41" has size 3 and passes.
            if (i + 2 >= value.size() || !IsHex(value[i + 1]) || !IsHex(value[i + 2]))
                return std::nullopt;
            i += 2;
        } else if (!IsUnreserved(value[i])) {
            return std::nullopt;
        }
    }
    const QByteArray utf8 = QByteArray::fromPercentEncoding(value.toByteArray());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to a QString, so hasError() means something only after
    // this line.
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Plain decimal as this program writes it: digits, a minus sign only where
// allowed and never before zero, no leading zeros, within [-limit, limit].
std::optional<qint64> Number(QByteArrayView text, qint64 limit, bool signedValue)
{
    bool negative = false;
    if (signedValue && text.startsWith('-')) {
        negative = true;
        text = text.sliced(1);
    }
    // At most 18 digits stay below 10^18, so the sum in the loop cannot overflow a qint64.
    if (text.isEmpty() || text.size() > 18 || (text.size() > 1 && text[0] == '0') || (negative && text == "0"))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The value is still without its sign here, so one test bounds both ends of the range.
    if (value > limit)
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

QByteArray StateToBytes(const TimerState &state)
{
    // In the order of Keys. The array would accept too few values and leave the last ones empty,
    // so a new key needs its value here and its reading in ParseState().
    const std::array<QByteArray, Keys.size()> values = {
        Encoded(state.name),
        RunWord(state.run).toByteArray(),
        QByteArray::number(state.elapsedMs),
        QByteArray::number(state.takenAtMs),
        Encoded(state.monitor),
        QByteArray::number(state.leftTw),
        QByteArray::number(state.topTw),
        state.minimized ? QByteArray("yes") : QByteArray("no"),
    };
    QByteArray bytes = Header.toByteArray() + '\n';
    for (size_t i = 0; i < Keys.size(); ++i)
        bytes += Keys[i].toByteArray() + '=' + values[i] + '\n';
    return bytes;
}

std::optional<TimerState> ParseState(QByteArrayView bytes)
{
    // Every line ends in a newline: a file cut short ends in none.
    if (!bytes.endsWith('\n'))
        return std::nullopt;
    QList<QByteArrayView> split;
    qsizetype from = 0;
    while (from < bytes.size()) {
        // Stops at a tenth line, so a large file of newlines does not grow the list beyond the
        // header and the eight keys.
        if (split.size() > qsizetype(Keys.size()))
            return std::nullopt;
        // Always found, as the last byte is known to be a newline.
        const qsizetype end = bytes.indexOf('\n', from);
        split.append(bytes.sliced(from, end - from));
        from = end + 1;
    }
    if (split.size() != qsizetype(Keys.size()) + 1 || split.first() != Header)
        return std::nullopt;
    // Views into the caller's bytes; what goes into the state is decoded into values of its own.
    std::array<QByteArrayView, Keys.size()> values;
    for (size_t i = 0; i < Keys.size(); ++i) {
        const QByteArrayView line = split.at(qsizetype(i) + 1);
        // The size test comes before the index, which would otherwise run past a line that is the
        // bare key. The '=' must follow at once, so "runs=idle" is not taken for "run".
        if (!line.startsWith(Keys[i]) || line.size() == Keys[i].size() || line[Keys[i].size()] != '=')
            return std::nullopt;
        values[i] = line.sliced(Keys[i].size() + 1);
    }

    TimerState state;
    const std::optional<QString> name = Decoded(values[0]);
    const std::optional<TimerState::Run> run = RunFromWord(values[1]);
    const std::optional<qint64> elapsed = Number(values[2], MaxElapsedMs, false);
    const std::optional<qint64> takenAt = Number(values[3], MaxInstantMs, false);
    const std::optional<QString> monitor = Decoded(values[4]);
    const std::optional<qint64> left = Number(values[5], MaxPositionTw, true);
    const std::optional<qint64> top = Number(values[6], MaxPositionTw, true);
    const QByteArrayView minimized = values[7];
    if (!name || !run || !elapsed || !takenAt || !monitor || !left || !top ||
        (minimized != "yes" && minimized != "no"))
        return std::nullopt;
    // An idle timer has counted nothing.
    if (*run == TimerState::Run::Idle && *elapsed != 0)
        return std::nullopt;
    state.name = *name;
    state.run = *run;
    state.elapsedMs = *elapsed;
    state.takenAtMs = *takenAt;
    state.monitor = *monitor;
    state.leftTw = int(*left);
    state.topTw = int(*top);
    state.minimized = minimized == "yes";
    return state;
}

// A counting timer with 5000 ms taken at 100000 stands at 65000 when the clock shows 160000. With
// the clock set back before the taking, it keeps its 5000.
qint64 ElapsedAt(const TimerState &state, qint64 nowMs)
{
    if (state.run != TimerState::Run::Counting)
        return state.elapsedMs;
    // The instant is never negative, so the difference cannot overflow.
    if (nowMs <= state.takenAtMs)
        return state.elapsedMs;
    return state.elapsedMs + qMin(nowMs - state.takenAtMs, MaxInstantMs);
}

// No '/' passes, so the name stays inside its folder, and toLatin1() loses nothing. Id "12ab" and
// key "k-1" give "12ab_k-1.state".
std::optional<QByteArray> StateFileName(const QString &sessionId, const QString &sessionKey)
{
    const auto plain = [](const QString &text) {
        if (text.isEmpty())
            return false;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                  u == '_' || u == '-'))
                return false;
        }
        return true;
    };
    if (!plain(sessionId) || !plain(sessionKey))
        return std::nullopt;
    return (sessionId + u'_' + sessionKey + QStringLiteral(".state")).toLatin1();
}

QStringList DiscardCommand(const QByteArrayList &paths)
{
    const auto plain = [](char c) { return c >= 0x20 && c < 0x7f; };
    if (std::all_of(paths.begin(), paths.end(),
                    [&](const QByteArray &path) { return std::all_of(path.begin(), path.end(), plain); })) {
        // No shell is involved here, so spaces and quotes need no escaping; "--" keeps a path from
        // being read as an option.
        QStringList command = {QStringLiteral("rm"), QStringLiteral("-f"), QStringLiteral("--")};
        for (const QByteArray &path : paths)
            command.append(QString::fromLatin1(path));
        return command;
    }
    // Qt 6.4 hands the session manager each argument's UTF-8 cut to its
    // length in UTF-16 units: a path beyond ASCII would lose its end and rm
    // would remove nothing. Such paths go as octal escapes that printf
    // turns back into their bytes.
    QStringList command = {QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("for p do rm -f -- \"$(printf %b \"$p\")\" || exit; done"), QStringLiteral("sh")};
    // The last "sh" above becomes $0, so the loop over the arguments starts with the first path.
    for (const QByteArray &path : paths) {
        QByteArray escaped;
        for (const char c : path) {
            // A backslash is escaped too, or printf would read it as the start of an escape. The
            // octal number is padded to three digits so that a digit after it is not drawn in: the
            // bytes C3 A9 become \0303\0251.
            if (plain(c) && c != '\\')
                escaped += c;
            else
                escaped += "\\0" + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        }
        command.append(QString::fromLatin1(escaped));
    }
    return command;
}

} // namespace session
