/*
 * Turns a 16-bit count into decimal text and raises it by one, stopping at 32767.
 */
#include "settings/CountText.h"

#include <QString>

#include <limits>

namespace settings {

QString CountToText(qint16 count)
{
    return QString::number(count);
}

qint16 RaiseCount(qint16 count)
{
    return count == std::numeric_limits<qint16>::max() ? count : static_cast<qint16>(count + 1);
}

} // namespace settings
