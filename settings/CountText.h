#pragma once

#include <QtGlobal>

class QString;

namespace settings {

// The count as it is stored: decimal digits, a minus sign only when
// negative, no blanks or leading zeros.
QString CountToText(qint16 count);
// Raising the largest count leaves it where it is.
qint16 RaiseCount(qint16 count);

} // namespace settings
