#include "timer/ElapsedClock.h"

#include <QString>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace timer {

DateTime SystemNow()
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return double(sinceEpoch.count()) / (SecondsPerDay * 1e6);
}

QString FormatElapsed(DateTime duration)
{
    // Whole milliseconds first, so that a sum of float steps that should be
    // one minute is not cut to 00:00:59.
    const long long ms = std::llround(duration * SecondsPerDay * 1000.0);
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
