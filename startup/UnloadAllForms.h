#pragma once

#include "platform/Form.h"

namespace startup {

// Unloads every loaded window, the one whose close is running included
// (without running its close handler again). Each unload takes its window
// off the list, so the first is always the next one still loaded.
inline void UnloadAllForms()
{
    while (platform::Form *current = platform::FirstLoadedForm())
        platform::Unload(*current);
}

} // namespace startup
