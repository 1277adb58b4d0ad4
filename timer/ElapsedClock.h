#pragma once

class QString;

namespace timer {

// A date-time value: days, the fraction being the time of day. Durations
// (the difference of two of them) are held in the same type.
using DateTime = double;

inline constexpr double SecondsPerDay = 86400.0;

// Now, from the system's UTC-based clock: a count that runs across a
// daylight-saving change does not jump by an hour.
DateTime SystemNow();

// "hh:mm:ss" of a duration. Whole seconds only (a second shows once it is
// complete), whole days dropped; a negative duration (the clock set back)
// shows a minus sign before the hh:mm:ss of its size, unless that is zero.
QString FormatElapsed(DateTime duration);

} // namespace timer
