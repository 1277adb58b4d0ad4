// A bare Qt line edit, nothing of ours but the event name box's font, at the
// height the style asks for itself: what the scheme test holds the name
// box's text to. It shows the text given as its argument (UTF-8) until it
// is ended.
#include "platform/Twips.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_name_box TEXT\n");
        return 2;
    }
    QLineEdit box(QString::fromUtf8(argv[1]));
    box.setWindowTitle(QStringLiteral("bare name box"));
    box.setFont(platform::LayoutFont(QStringLiteral("MS Sans Serif"), 8.25, false));
    // Neither a focus frame nor a caret among the text's ink.
    box.setFocusPolicy(Qt::NoFocus);
    box.resize(box.fontMetrics().horizontalAdvance(box.text()) + box.sizeHint().width(), box.sizeHint().height());
    box.show();
    return app.exec();
}
