#pragma once

#include <QThread>

#include <functional>
#include <future>
#include <thread>

class QString;
class QStyle;

// The start-up's speed tricks, each kept for what bench/start.py measured
// for it: 16 launches alternating with the build without it, cores 12-14,
// first frame in ms, median, with few fonts / all fonts; the bare Qt window
// took 28.6 / 49.7. Dropped, its gain inside the run-to-run spread of about
// 5 ms: the window drawn once while the frame answer was awaited (0.4 ms
// with all fonts). Dropped as it set application-wide state: the
// application font swapped round the name box's constructor (about 4 ms
// with all fonts, nothing with few). Together the two cost 1.4 / 2.4 ms
// (29.3 / 49.1 against 27.9 / 46.7).
namespace startup {

// Runs a job on a thread of its own while Qt connects to the display, and
// waits for it when it goes, so nothing outlives main(). With no thread to
// be had (a limit on processes), Start() runs the job there and then.
class EarlyWork
{
public:
    // Makes this thread Qt's main thread before the job can touch Qt: Qt
    // takes the first thread that asks for its thread data.
    EarlyWork() { QThread::currentThread(); }

    // The future waits for the job, and passes on what it threw.
    std::shared_future<void> Start(std::function<void()> job);

    static constexpr const char *ThreadName = "tallyvex-early";

private:
    std::jthread m_thread;
};

// Reads fontconfig's configuration and font caches, which Qt would read on
// the GUI thread at the first font; done first, it is the one Qt uses.
// Without it: 32.8 / 53.8 against 29.3 / 49.1.
void LoadFontConfiguration();

// The desktop's style of that name, whose menu bar extension icon is made
// only when drawn: making it loads every image format plugin, and no window
// here shows it. Null for a name QStyleFactory does not know. Without it:
// 29.2 / 54.7 against 29.3 / 49.1, and 571 / 509 KiB more PSS.
QStyle *CreateStyle(const QString &name);

} // namespace startup
