#pragma once

#include <functional>
#include <future>
#include <thread>
#include <vector>

class QString;
class QStyle;

// The start-up's speed tricks, each kept for what bench/start.py measured
// for it: 16 launches alternating with the build without it, cores 12-14,
// first frame in ms, median, with few fonts / all fonts; the bare Qt window
// took 28.6 / 49.7. Tried and dropped, its gain inside the run-to-run
// spread of about 5 ms: the window drawn once while the window manager's
// frame answer was awaited (0.4 ms with all fonts). Dropped as it set
// application-wide state: the application font swapped for the window's
// round the name box's constructor, worth about 4 ms with all fonts and
// nothing measurable with few. Together the two cost 1.4 / 2.4 ms (29.3 /
// 49.1 against 27.9 / 46.7), most of it between the map and the first frame.
namespace startup {

// Work the first frame needs that does not need the application object:
// each job starts on a thread of its own at once and is waited for only
// where its result is needed, so it runs while Qt connects to the display.
// Whatever is still running when main() leaves is waited for then; nothing
// started here outlives the program's window.
class EarlyWork
{
public:
    // Makes the calling thread Qt's main thread before any job can touch
    // Qt: Qt takes the first thread that asks for its thread data.
    EarlyWork();
    ~EarlyWork();
    EarlyWork(const EarlyWork &) = delete;
    EarlyWork &operator=(const EarlyWork &) = delete;

    // Starts job now; the future waits for it (and passes on what it threw).
    std::shared_future<void> Start(std::function<void()> job);

    // The name of each thread started here.
    static constexpr const char *ThreadName = "tallyvex-early";

private:
    std::vector<std::jthread> m_threads;
};

// Reads fontconfig's configuration and its caches of every font folder,
// which Qt otherwise does on the GUI thread when the first font is asked
// for. Done before Qt's own first call, it is the configuration Qt uses.
// Without it: 32.8 / 53.8 against 29.3 / 49.1.
void LoadFontConfiguration();

// The style of that name (the desktop's, as Qt chose it), with the menu
// bar's extension icon made only once it is drawn: making it loads every
// image format plugin (jpeg, gif, svg, ico...), and no window here shows
// it. Null for a name QStyleFactory does not know. Set before any widget
// is made. Without it: 29.2 / 54.7 against 29.3 / 49.1, and 571 / 509 KiB
// more PSS (14873 / 13522 against 14302 / 13013).
QStyle *CreateStyle(const QString &name);

} // namespace startup
