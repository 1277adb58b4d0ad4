#include "startup/UnloadAllForms.h"

#include "platform/Form.h"

namespace startup {

namespace {

platform::Form *CurrentForm = nullptr;

} // namespace

void UnloadAllForms()
{
    // Each unload takes its window off the list, so the first entry is
    // always the next one still loaded; n is read once.
    const int n = platform::LoadedFormCount();
    for (int i = 0; i < n; ++i) {
        CurrentForm = platform::FirstLoadedForm();
        if (CurrentForm)
            platform::Unload(*CurrentForm);
        CurrentForm = nullptr;
    }
}

} // namespace startup
