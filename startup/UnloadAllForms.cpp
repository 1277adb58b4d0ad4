#include "startup/UnloadAllForms.h"

#include "platform/Form.h"

namespace startup {

void UnloadAllForms()
{
    // Each unload takes its window off the list, so the first entry is
    // always the next one still loaded; n is read once.
    const int n = platform::LoadedFormCount();
    for (int i = 0; i < n; ++i) {
        if (platform::Form *current = platform::FirstLoadedForm())
            platform::Unload(*current);
    }
}

} // namespace startup
