#pragma once

#include <QtGlobal>

namespace settings {

// Raises the stored count of running copies and returns it: this copy's
// instance number. Copies that ended without closing are taken off first.
qint16 RegisterInstance();
// Lowers the stored count (never below zero) and returns the count it read.
qint16 UnregisterInstance();

} // namespace settings
