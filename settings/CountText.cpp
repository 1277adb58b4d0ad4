#include "settings/CountText.h"

#include <QString>

#include <limits>

namespace settings {

qint16 ParseCount(const QString &text, CountParse *result)
{
    auto report = [result](CountParse r) {
        if (result)
            *result = r;
    };
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) {
        report(CountParse::NotANumber);
        return 0;
    }
    // Accumulate with saturation so that any run of digits, however long,
    // ends up clamped rather than wrapped.
    constexpr qint64 limit = 1'000'000;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') {
            report(CountParse::NotANumber);
            return 0;
        }
        magnitude = std::min(limit, magnitude * 10 + (c.unicode() - u'0'));
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<qint16>::max()) {
        report(CountParse::OutOfRange);
        return std::numeric_limits<qint16>::max();
    }
    if (value < std::numeric_limits<qint16>::min()) {
        report(CountParse::OutOfRange);
        return std::numeric_limits<qint16>::min();
    }
    report(CountParse::Ok);
    return static_cast<qint16>(value);
}

QString CountToText(qint16 count)
{
    return QString::number(count);
}

qint16 RaiseCount(qint16 count)
{
    return count == std::numeric_limits<qint16>::max() ? count : static_cast<qint16>(count + 1);
}

} // namespace settings
