#pragma once

#include <ctime>
#include <functional>

class QString;

namespace timer {

// A date-time value: days, the fraction being the time of day. Durations
// (the difference of two of them) are held in the same type.
using DateTime = double;

inline constexpr double SecondsPerDay = 86400.0;

// One of the kernel's clocks, by id, in nanoseconds. Tests stand in a set of
// clocks that they move apart (the wall clock set back, a suspend).
using KernelClocks = std::function<long long(clockid_t)>;
long long ReadKernelClock(clockid_t id);

// Now, for a stopwatch: the time since boot, suspends included. Setting the
// system clock (by hand, an NTP step, a virtual machine catching up) does
// not move it, so only time that really passed is counted.
DateTime ElapsedNow(const KernelClocks &clocks);
DateTime ElapsedNow();

// "hh:mm:ss" of a duration. Whole seconds only (a second shows once it is
// complete), whole days dropped. The clock cannot run backwards, so a
// negative duration is only a guard: it shows a minus sign before the
// hh:mm:ss of its size, unless that is zero.
QString FormatElapsed(DateTime duration);

} // namespace timer
