#include "settings/Worker.h"

#include "settings/Linux.h"
#include "settings/Posix.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace settings {

namespace {

struct Job {
    QString what;
    std::function<void()> run;
    bool nameSave = false;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    QString running; // what the job being made is, or empty
    Event *idleEvent = nullptr;
    bool ended = false;

    void Run();
    void Push(Job job);
};

void Queue::Run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !jobs.empty() || ended; });
        if (ended)
            return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        running = job.what;
        lock.unlock();
        {
            const StoreCalls calls("open");
            job.run();
        }
        lock.lock();
        running.clear();
        if (jobs.empty()) {
            changed.notify_all();
            if (idleEvent)
                idleEvent->Set();
        }
    }
}

void Queue::Push(Job job)
{
    const std::lock_guard guard(mutex);
    if (job.nameSave && !jobs.empty() && jobs.back().nameSave)
        jobs.back() = std::move(job);
    else
        jobs.push_back(std::move(job));
    changed.notify_all();
}

Queue &TheQueue()
{
    // Never destroyed: its thread may still be waiting for the lock when
    // the program ends.
    static Queue *const queue = [] {
        auto *made = new Queue;
        StartThread([made] { made->Run(); });
        return made;
    }();
    return *queue;
}

} // namespace

void PostJob(const QString &what, std::function<void()> job)
{
    TheQueue().Push({what, std::move(job), false});
}

void PostNameSave(const QString &name, std::function<void()> job)
{
    const QString what = name.isEmpty() ? QStringLiteral("the cleared event name")
                                        : QStringLiteral("the event name \"%1\"").arg(name.left(60));
    TheQueue().Push({what, std::move(job), true});
}

void WaitIdle()
{
    Queue &queue = TheQueue();
    std::unique_lock lock(queue.mutex);
    queue.changed.wait(lock, [&] { return queue.jobs.empty() && queue.running.isEmpty(); });
}

namespace {

// How long one call on the folder may go unanswered before the store is
// taken for dead. NFS says "server not responding" after about a minute;
// a worn disk's fsync of 5 s is far from this; and the user who closed the
// window has long gone by then, so nobody waits for the line.
quint64 DeadStoreLimitNs()
{
    bool ok = false;
    const qint64 ms = qEnvironmentVariableIntValue("TALLYVEX_DEAD_STORE_MS", &ok);
    return quint64(ok && ms > 0 ? ms : 30'000) * 1'000'000ULL;
}

// The call longest unanswered: one of this copy's own, or one of a copy
// holding a lock this copy waits for, when that copy is not simply
// stopped or frozen (then it is the copy that is stuck, not the folder).
PendingCall LongestUnanswered()
{
    PendingCall longest = OldestStoreCall();
    for (const FileLock::Holder &holder : FileLock::OtherHolders())
        if (holder.callSince && (!longest.call || holder.callSince < longest.since) &&
            !(FileLock::HolderInOwnPidNamespace(holder) && IsHeldStill(holder.pid)))
            longest = {"a call of the copy that holds the lock", holder.callSince};
    return longest;
}

} // namespace

bool WaitIdleOrEndSignal()
{
    Queue &queue = TheQueue();
    Event idle;
    {
        const std::lock_guard guard(queue.mutex);
        if (queue.jobs.empty() && queue.running.isEmpty())
            return true;
        queue.idleEvent = &idle;
    }
    // Nothing is given up on for being slow: only a call that has not come
    // back at all for the limit ends the wait. Then nothing more is tried;
    // the store's threads stay in the calls they are in.
    const quint64 limit = DeadStoreLimitNs();
    int signalNumber = -1;
    PendingCall dead;
    while (signalNumber < 0) {
        const PendingCall call = LongestUnanswered();
        const quint64 now = MonotonicNs();
        if (call.call && now - call.since >= limit) {
            dead = call;
            break;
        }
        const quint64 wait = call.call ? call.since + limit - now : limit;
        signalNumber = idle.WaitOrEndSignal(int(qMin<quint64>(wait / 1'000'000 + 1, 60'000)), StoreWaitsBeganFd());
    }
    const std::lock_guard guard(queue.mutex);
    queue.idleEvent = nullptr;
    if (signalNumber == 0)
        return true;
    queue.ended = true;
    QStringList unsaved;
    if (!queue.running.isEmpty())
        unsaved.append(queue.running);
    for (const Job &job : queue.jobs)
        if (!unsaved.contains(job.what))
            unsaved.append(job.what);
    if (dead.call) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("the settings folder %1 has not answered for %2 s (still in %3): not saved: %4")
                   .arg(StoreDirectory(AppName()))
                   .arg((MonotonicNs() - dead.since) / 1'000'000'000ULL)
                   .arg(QLatin1String(dead.call), unsaved.join(QStringLiteral(", ")));
        return false;
    }
    const FileLock *lock = StoreLock::Existing();
    const FileLock::Holder holder = lock ? lock->SeenHolder() : FileLock::Holder();
    QString why = QStringLiteral("the settings could not be reached");
    if (holder.pid > 0 && !FileLock::HolderInOwnPidNamespace(holder))
        why = QStringLiteral("a copy in another pid namespace holds the settings lock");
    else if (holder.pid > 0 && holder.pid != ::getpid())
        why = QStringLiteral("copy %1 holds the settings lock%2")
                  .arg(holder.pid)
                  .arg(IsHeldStill(holder.pid) ? QStringLiteral(" and is stopped or frozen") : QString());
    qCWarning(lcSettings).noquote() << QStringLiteral("told to end (%1) while %2: not saved: %3")
                                           .arg(SignalName(signalNumber), why, unsaved.join(QStringLiteral(", ")));
    return false;
}

} // namespace settings
