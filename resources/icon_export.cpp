// Writes the application icon as PNG files for the desktop's icon theme:
//   icon_export SOURCE.xpm SIZE OUT.png
// Larger sizes are the same pixel art, each pixel blown up to a square, so
// every size shows the same drawing.
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon_export SOURCE.xpm SIZE OUT.png\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[2]);
    if (source.isNull() || size <= 0 || size % source.width() != 0) {
        std::fprintf(stderr, "icon_export: cannot make a %s px icon from %s\n", argv[2], argv[1]);
        return 1;
    }
    const QImage scaled =
        source.convertToFormat(QImage::Format_ARGB32).scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return scaled.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
