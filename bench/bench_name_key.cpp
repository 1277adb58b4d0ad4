// A key press in the event name box when it is full: 32,767 characters of
// Latin text, QLineEdit's default limit. Each key is timed together with
// the repaint it causes, as the event loop would run it. Offscreen unless
// QT_QPA_PLATFORM says otherwise:
//   build-release/bench/bench_name_key [keys]
#include "platform/Form.h"
#include "tests/support/IsolatedStore.h"
#include "timer/TimerFrm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString Latin(qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += QStringLiteral("the long way round ");
    return text.left(size);
}

double Ms(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

// Keys alternate between taking a letter away and typing one back, so every
// key changes the text and the box stays at or one below its limit (a key
// at the limit itself changes nothing and costs nothing).
void Measure(const char *where, bool atStart, int keys)
{
    auto &form = platform::Instance<timer::TimerFrm>();
    platform::ShowModeless(form);
    (void)QTest::qWaitForWindowExposed(&form);
    auto *text1 = form.findChild<QLineEdit *>(QStringLiteral("Text1"));
    text1->setFocus();

    QElapsedTimer timer;
    timer.start();
    text1->setText(Latin(text1->maxLength()));
    form.repaint();
    const qint64 setNs = timer.nsecsElapsed();
    if (atStart)
        text1->home(false);
    else
        text1->end(false);
    QCoreApplication::processEvents();

    std::vector<qint64> keyNs;
    for (int i = 0; i < keys; ++i) {
        const bool remove = i % 2 == 0;
        timer.restart();
        if (remove)
            QTest::keyClick(text1, atStart ? Qt::Key_Delete : Qt::Key_Backspace);
        else
            QTest::keyClick(text1, Qt::Key_X);
        QCoreApplication::processEvents();
        keyNs.push_back(timer.nsecsElapsed());
    }
    if (text1->text().size() != text1->maxLength() - (keys % 2))
        std::fprintf(stderr, "the keys did not change the text as planned\n");
    std::sort(keyNs.begin(), keyNs.end());
    std::printf("%d Latin characters, cursor at the %-5s: set and paint %6.1f ms, key and repaint median %5.1f ms, "
                "99th percentile %5.1f ms, slowest %5.1f ms (%d keys)\n",
                text1->maxLength(), where, Ms(setNs), Ms(keyNs[keyNs.size() / 2]), Ms(keyNs[keyNs.size() * 99 / 100]),
                Ms(keyNs.back()), keys);
    std::fflush(stdout);
    form.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::IsolatedStore store;
    QApplication app(argc, argv);
    const int keys = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    Measure("end", false, keys);
    Measure("start", true, keys);
    return 0;
}
