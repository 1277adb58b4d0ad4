#pragma once

#include <functional>
#include <future>
#include <thread>
#include <vector>

class QString;
class QStyle;

// The start-up's speed tricks, each kept for what bench/start.py measured
// for it (16 rounds alternating with the build without it, cores 12-14,
// Xvfb and openbox; first frame in ms, median, bare Qt window beside).
// Tried and dropped, being inside the run-to-run spread of about 5 ms: the
// window drawn once while the window manager's frame answer was awaited
// (0.4 ms). Dropped as it set application-wide state: the application font
// swapped for the window's round the name box's constructor; that costs
// about 4 ms with every installed face (48.9 against 44.6) and nothing
// measurable with few (28.7 against 32.9).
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
// Without it the first frame came 2.6 ms later with few fonts (35.5
// against 32.9, bare window 32.1) and 1.6 ms later with all (46.2 against
// 44.6, bare 47.5).
void LoadFontConfiguration();

// The style of that name (the desktop's, as Qt chose it), with the menu
// bar's extension icon made only once it is drawn: making it loads every
// image format plugin (jpeg, gif, svg, ico...), and no window here shows
// it. Null for a name QStyleFactory does not know. Set before any widget
// is made. FIGURE_ICON
QStyle *CreateStyle(const QString &name);

} // namespace startup
