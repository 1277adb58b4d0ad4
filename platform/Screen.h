#pragma once

namespace platform {

// The primary monitor in twips: its position among the monitors of the
// desktop, and its size.
int ScreenLeftTw();
int ScreenTopTw();
int ScreenWidthTw();
int ScreenHeightTw();

} // namespace platform
