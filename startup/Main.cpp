/*
 * Gets the timer form's instance and shows it without blocking.
 */
#include "startup/Main.h"

#include "platform/Form.h"
#include "timer/TimerFrm.h"

namespace startup {

void Main()
{
    platform::ShowModeless(platform::Instance<timer::TimerFrm>());
}

} // namespace startup
