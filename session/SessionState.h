#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace session {

// What a copy keeps over a logout: one small file per copy, written when
// the session manager asks and read back when it restarts the copy.
struct TimerState {
    enum class Run { Idle, Counting, Paused };

    // The whole name as the close would save it, not only what the box shows.
    QString name;
    Run run = Run::Idle;
    qint64 elapsedMs = 0;
    // The wall clock (UTC, ms since the epoch) when elapsedMs was taken: a
    // counting timer adds the time from here to its restart.
    qint64 takenAtMs = 0;
    // The monitor by Qt's name for it, and the outer frame's corner from
    // that monitor's corner.
    QString monitor;
    int leftTw = 0;
    int topTw = 0;
    bool minimized = false;

    friend bool operator==(const TimerState &, const TimerState &) = default;
};

// Larger figures are no state this program wrote: a thousand years, and
// positions far beyond any desktop.
inline constexpr qint64 MaxElapsedMs = 1000LL * 366 * 86400 * 1000;
inline constexpr qint64 MaxInstantMs = 100000LL * 366 * 86400 * 1000;
inline constexpr int MaxPositionTw = 100'000'000;

// The file's text: a first line naming the format, then one key=value line
// each, in this order, every line ending in a newline. Texts are
// percent-encoded UTF-8, so the file is ASCII whatever the name holds.
QByteArray StateToBytes(const TimerState &state);
// Nothing for anything StateToBytes() could not have written, or figures
// out of range: no part of a damaged file is used.
std::optional<TimerState> ParseState(QByteArrayView bytes);

// The elapsed time at the wall-clock instant nowMs: a counting timer's
// saved time plus the time away, which is never negative (a clock set back
// adds nothing).
qint64 ElapsedAt(const TimerState &state, qint64 nowMs);

// The state file's name for Qt's session id and key, or nothing when either
// holds anything but [A-Za-z0-9._-] or is empty.
std::optional<QByteArray> StateFileName(const QString &sessionId, const QString &sessionKey);

// The command that removes the files at paths (their bytes on disk), for
// the session manager to run when it drops the entry: every argument ASCII.
QStringList DiscardCommand(const QByteArrayList &paths);

} // namespace session
