#pragma once

#include "platform/Form.h"

#include <QPointer>

namespace startup {

// The window the About window centres itself over; the timer window sets it
// to itself when it loads. Not owning: it empties itself if the window goes.
inline QPointer<platform::Form> ParentForm;

} // namespace startup
