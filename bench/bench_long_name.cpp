// Typing into the event name box while it holds a megabyte of text: how long
// each key press keeps the window from answering (the key, then the repaint
// it causes), and how long leaving the box takes (a durable write of the
// name). Offscreen unless QT_QPA_PLATFORM says otherwise:
//   build/bench/bench_long_name
#include "platform/Form.h"
#include "platform/LineEdit.h"
#include "tests/support/IsolatedStore.h"
#include "timer/TimerFrm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString Repeated(const QString &piece, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += piece;
    return text;
}

void Measure(const char *what, const QString &name, int keys)
{
    auto &form = platform::Instance<timer::TimerFrm>();
    platform::ShowModeless(form);
    (void)QTest::qWaitForWindowExposed(&form);
    auto *text1 = form.findChild<platform::LineEdit *>(QStringLiteral("Text1"));
    text1->setFocus();

    QElapsedTimer timer;
    timer.start();
    text1->setText(name);
    form.repaint();
    const qint64 setMs = timer.elapsed();
    text1->end(false);

    std::vector<qint64> keyMs;
    for (int i = 0; i < keys; ++i) {
        timer.restart();
        QTest::keyClick(text1, Qt::Key_X);
        // The repaint the key asked for, as the event loop would run it.
        QCoreApplication::processEvents();
        keyMs.push_back(timer.elapsed());
    }
    std::sort(keyMs.begin(), keyMs.end());
    timer.restart();
    QTest::keyClick(text1, Qt::Key_Tab);
    const qint64 saveMs = timer.elapsed();
    std::printf("%-44s %8lld chars: set and paint %6lld ms, key median %6lld ms, slowest %6lld ms (%d keys), "
                "leaving the box %4lld ms\n",
                what, static_cast<long long>(name.size()), static_cast<long long>(setMs),
                static_cast<long long>(keyMs[keyMs.size() / 2]), static_cast<long long>(keyMs.back()), keys,
                static_cast<long long>(saveMs));
    std::fflush(stdout);
    form.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::IsolatedStore store;
    QApplication app(argc, argv);
    const qsizetype megabyte = 1024 * 1024;
    const QString scripts = QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0928\u092e\u0938\u094d\u0924\u0947 "
                                           "\u8a08\u6642 \U0001F3C1 ");
    Measure("32 KiB of Latin (Qt's old cap)", Repeated(QStringLiteral("the long way round "), 32767), 20);
    Measure("1 Mi of Latin", Repeated(QStringLiteral("the long way round "), megabyte), 20);
    Measure("1 Mi of Latin, other scripts every 1000",
            Repeated(scripts + Repeated(QStringLiteral("the long way round "), 980), megabyte), 20);
    Measure("1 Mi, four scripts in every 60 characters", Repeated(QStringLiteral("Lap 3 ") + scripts, megabyte), 20);
    return 0;
}
