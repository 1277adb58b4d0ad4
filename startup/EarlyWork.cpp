#include "startup/EarlyWork.h"

#include <QThread>

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

#include <memory>
#include <system_error>

namespace startup {

namespace {

// A new thread starts on the CPU of the thread that made it, and the
// scheduler leaves that one waiting behind it for milliseconds rather than
// moving either to an idle CPU: seen as 4 ms added to QApplication's 17.
// The job moves off at once, and leaves the GUI thread its CPU.
void LeaveTheStartersCpu(int startersCpu)
{
    cpu_set_t allowed;
    if (startersCpu < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
        !CPU_ISSET(startersCpu, &allowed))
        return;
    CPU_CLR(startersCpu, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

} // namespace

EarlyWork::EarlyWork()
{
    QThread::currentThread();
}

// The jthreads join as they go.
EarlyWork::~EarlyWork() = default;

std::shared_future<void> EarlyWork::Start(std::function<void()> job)
{
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(job));
    std::shared_future<void> done = task->get_future().share();
    try {
        m_threads.emplace_back([task, cpu = sched_getcpu()] {
            // Told apart from Qt's threads in a debugger, top or a trace.
            pthread_setname_np(pthread_self(), ThreadName);
            LeaveTheStartersCpu(cpu);
            (*task)();
        });
    } catch (const std::system_error &) {
        // No thread to be had (a limit on processes): the job runs here and
        // now, as it would have without a thread.
        (*task)();
    }
    return done;
}

void LoadFontConfiguration()
{
    FcInit();
}

} // namespace startup
