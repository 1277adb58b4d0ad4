// The session state file's parse: whatever the bytes, an answer within the
// figures the restore builds on, and what it takes it writes back the same.
// The same bytes as a name and a monitor go through a save and come back.
#include "session/SessionState.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using session::TimerState;

namespace {

void Check(bool rule)
{
    if (!rule)
        std::abort();
}

void Parse(const QByteArray &bytes)
{
    const std::optional<TimerState> state = session::ParseState(bytes);
    if (!state)
        return;
    Check(state->elapsedMs >= 0 && state->elapsedMs <= session::MaxElapsedMs);
    Check(state->takenAtMs >= 0 && state->takenAtMs <= session::MaxInstantMs);
    Check(qAbs(state->leftTw) <= session::MaxPositionTw && qAbs(state->topTw) <= session::MaxPositionTw);
    Check(state->run != TimerState::Run::Idle || state->elapsedMs == 0);
    Check(session::ParseState(session::StateToBytes(*state)) == state);
    // Time away is never negative, whatever the clock says now.
    for (const qint64 now : {qint64(0), state->takenAtMs, session::MaxInstantMs, std::numeric_limits<qint64>::min(),
                             std::numeric_limits<qint64>::max()})
        Check(session::ElapsedAt(*state, now) >= state->elapsedMs);
}

void AsTexts(const QByteArray &bytes)
{
    TimerState state;
    state.name = QString::fromUtf8(bytes);
    state.monitor = QString::fromUtf8(bytes.left(bytes.size() / 2));
    state.run = TimerState::Run(bytes.size() % 3);
    state.elapsedMs = state.run == TimerState::Run::Idle ? 0 : bytes.size();
    Check(session::ParseState(session::StateToBytes(state)) == state);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Parse(bytes);
    AsTexts(bytes);
    return 0;
}
