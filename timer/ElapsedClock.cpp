#include "timer/ElapsedClock.h"

#include <QString>

#include <cmath>
#include <cstdlib>

namespace timer {

namespace {

// The monotonic clock stops while the machine sleeps; the boot clock goes on.
#ifdef CLOCK_BOOTTIME
constexpr clockid_t StopwatchClock = CLOCK_BOOTTIME;
#else
constexpr clockid_t StopwatchClock = CLOCK_MONOTONIC;
#endif

} // namespace

long long ReadKernelClock(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

DateTime ElapsedNow(const KernelClocks &clocks)
{
    return double(clocks(StopwatchClock)) / (SecondsPerDay * 1e9);
}

DateTime ElapsedNow()
{
    return ElapsedNow(ReadKernelClock);
}

QString FormatElapsed(DateTime duration)
{
    // Only the time of day is shown, so whole days go first: rounding a
    // value past what 64 bits hold, or no number at all, is undefined.
    constexpr double MsPerDay = SecondsPerDay * 1000.0;
    double withinDay = std::fmod(duration * MsPerDay, MsPerDay);
    if (!std::isfinite(withinDay))
        withinDay = 0;
    // Whole milliseconds next, so that a sum of float steps that should be
    // one minute is not cut to 00:00:59.
    const long long ms = std::llround(withinDay);
    const long long seconds = std::llabs(ms) / 1000;
    const long long ofDay = seconds % 86400;
    const QChar zero = u'0';
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(ofDay / 3600, 2, 10, zero)
                       .arg(ofDay / 60 % 60, 2, 10, zero)
                       .arg(ofDay % 60, 2, 10, zero);
    if (ms < 0 && ofDay > 0)
        text.prepend(u'-');
    return text;
}

} // namespace timer
