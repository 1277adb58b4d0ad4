#pragma once

#include <QString>

#include <limits>

namespace settings {

// The count as it is stored: decimal digits, a minus sign only when
// negative, no blanks or leading zeros.
inline QString CountToText(qint16 count)
{
    return QString::number(count);
}

// Raising the largest count leaves it where it is.
inline qint16 RaiseCount(qint16 count)
{
    return count == std::numeric_limits<qint16>::max() ? count : qint16(count + 1);
}

} // namespace settings
