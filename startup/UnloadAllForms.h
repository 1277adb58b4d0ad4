#pragma once

namespace startup {

// Unloads every loaded window, the one whose close is running included
// (without running its close handler again).
void UnloadAllForms();

} // namespace startup
