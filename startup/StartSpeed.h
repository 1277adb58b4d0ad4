#pragma once

#include <functional>
#include <future>

class QString;
class QStyle;

// The start-up's speed tricks, each kept for what bench/start.py measured
// for it: 16 launches alternating with the build without it, cores 12-14,
// first frame in ms, median, with few fonts / all fonts; the bare Qt window
// took 28.6 / 49.7. Dropped: the window drawn once while the frame answer
// was awaited (0.4 ms with all fonts, inside the spread of about 5 ms), and
// the application font swapped round the name box's constructor (about 4 ms
// with all fonts, but application-wide state). Together the two cost
// 1.4 / 2.4 ms (29.3 / 49.1 against 27.9 / 46.7).
namespace startup {

// Runs a job on a thread named "tallyvex-early" while Qt connects to the
// display. The future passes on what the job threw, and the last copy of it
// waits for the job as it goes, so nothing outlives main(). With no thread
// to be had (a limit on processes), the job runs there and then.
std::shared_future<void> StartEarly(std::function<void()> job);

// Reads fontconfig's configuration and font caches, which Qt would read on
// the GUI thread at the first font; done first, it is the one Qt uses.
// Without it: 32.8 / 53.8 against 29.3 / 49.1.
void LoadFontConfiguration();

// The desktop's style of that name, whose menu bar extension icon is made
// only when drawn: making it loads every image format plugin, and no window
// here shows it. For a name QStyleFactory does not know (a style sheet's
// style has none), the style Qt itself would take. Without it:
// 29.2 / 54.7 against 29.3 / 49.1, and 571 / 509 KiB more PSS.
QStyle *CreateStyle(const QString &name);

} // namespace startup
