// Writes the application icon as a PNG file for the desktop's icon theme:
//   icon_export SIZE OUT.png
// Every size is the 16 or the 32 px art with each pixel blown up to a
// square, picked as the program picks it for its own windows, so every
// size shows the same drawing.
#include "resources/AppIcon.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_export SIZE OUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    const QImage image = resources::AppIconImage(size);
    if (size <= 0 || image.width() != size) {
        std::fprintf(stderr, "icon_export: no whole multiple of the art is %s px\n", argv[1]);
        return 1;
    }
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
