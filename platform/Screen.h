#pragma once

namespace platform {

// Size of the primary screen in twips.
int ScreenWidthTw();
int ScreenHeightTw();

} // namespace platform
