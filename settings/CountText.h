#pragma once

#include <QtGlobal>

class QString;

namespace settings {

enum class CountParse { Ok, NotANumber, OutOfRange };

// Decimal text to a 16-bit count. Text that is not a decimal integer reads
// as 0; a number outside the 16-bit range is clamped into it.
qint16 ParseCount(const QString &text, CountParse *result = nullptr);
QString CountToText(qint16 count);
// Raising the largest count leaves it where it is.
qint16 RaiseCount(qint16 count);

} // namespace settings
