// A bare Qt Widgets window of the same kind as the timer window: a text
// box, a bordered label refreshed by a 250 ms timer, three commands on the
// menu bar, the focus off the text box. What the toolkit costs by itself.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QMenuBar(&window);
    QTimer timer;
    timer.setInterval(250);
    QAction *start = bar->addAction(QStringLiteral("&Start"));
    bar->addAction(QStringLiteral("&Pause"));
    bar->addAction(QStringLiteral("&About"));
    layout->setMenuBar(bar);
    auto *button = new QPushButton(QStringLiteral("hidden"), &window);
    button->move(-100, 0);
    layout->addWidget(new QLineEdit(&window));
    auto *label = new QLabel(QStringLiteral("00:00:00"), &window);
    label->setFrameStyle(QFrame::Box);
    layout->addWidget(label);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 s = (QDateTime::currentMSecsSinceEpoch() - t0) / 1000;
        label->setText(QStringLiteral("%1:%2:%3")
                           .arg(s / 3600, 2, 10, QLatin1Char('0'))
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0')));
    });
    QObject::connect(start, &QAction::triggered, &timer, qOverload<>(&QTimer::start));
    window.setWindowTitle(QStringLiteral("bare 1"));
    window.show();
    button->setFocus();
    return app.exec();
}
