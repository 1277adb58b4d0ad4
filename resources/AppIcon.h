#pragma once

class QIcon;
class QPixmap;

namespace resources {

// The stopwatch icon with its 16 x 16 and 32 x 32 images.
QIcon AppIcon();
// The 32 x 32 image alone, for pictures that show the icon at its natural size.
QPixmap AppIconPixmap32();

} // namespace resources
