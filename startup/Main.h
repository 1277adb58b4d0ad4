#pragma once

namespace startup {

// Opens the timer window and returns; the event loop does the rest.
void Main();

} // namespace startup
