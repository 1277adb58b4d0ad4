// A plain Qt program: a line edit in the default font, nothing of ours. It
// prints which font draws each character of the text given as its argument
// (UTF-8), for the font test to compare with the event name box.
#include "tests/support/GlyphFonts.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plain_box TEXT\n");
        return 2;
    }
    QLineEdit box;
    box.setText(QString::fromUtf8(argv[1]));
    for (const QString &line : testsupport::GlyphFonts(box.text(), box.font()))
        std::printf("%s\n", qPrintable(line));
    return 0;
}
