#include "Main.h"

#include "Form.h"
#include "TimerFrm.h"

namespace startup {

void Main()
{
    platform::ShowModeless(platform::Instance<timer::TimerFrm>());
}

} // namespace startup
