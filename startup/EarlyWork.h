#pragma once

#include <functional>
#include <future>
#include <thread>
#include <vector>

// Work the first frame needs that does not need the application object:
// each job starts on a thread of its own at once and is waited for only
// where its result is needed, so it runs while Qt connects to the display.
// Whatever is still running when main() leaves is waited for then; nothing
// started here outlives the program's window.
namespace startup {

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
void LoadFontConfiguration();

} // namespace startup
