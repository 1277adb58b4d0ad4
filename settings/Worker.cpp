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

struct Worker::State {
    struct Job {
        QString what;
        std::function<void()> run;
        bool nameSave = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    QString running; // what the job being made is, or empty
    Event *idleEvent = nullptr;
    bool ended = false;
};

Worker &Worker::Instance()
{
    // Never destroyed: its thread may still be waiting for the lock when
    // the program ends.
    static Worker *worker = new Worker;
    return *worker;
}

Worker::Worker()
    : m_state(new State)
{
    StartThread([this] { Run(); });
}

void Worker::Run()
{
    std::unique_lock lock(m_state->mutex);
    for (;;) {
        m_state->changed.wait(lock, [this] { return !m_state->jobs.empty() || m_state->ended; });
        if (m_state->ended)
            return;
        State::Job job = std::move(m_state->jobs.front());
        m_state->jobs.pop_front();
        m_state->running = job.what;
        lock.unlock();
        {
            const StoreCalls calls("open");
            job.run();
        }
        lock.lock();
        m_state->running.clear();
        if (m_state->jobs.empty()) {
            m_state->changed.notify_all();
            if (m_state->idleEvent)
                m_state->idleEvent->Set();
        }
    }
}

void Worker::Post(const QString &what, std::function<void()> job)
{
    const std::lock_guard guard(m_state->mutex);
    m_state->jobs.push_back({what, std::move(job), false});
    m_state->changed.notify_all();
}

void Worker::PostNameSave(const QString &name, std::function<void()> job)
{
    const QString what = name.isEmpty() ? QStringLiteral("the cleared event name")
                                        : QStringLiteral("the event name \"%1\"").arg(name.left(60));
    const std::lock_guard guard(m_state->mutex);
    if (!m_state->jobs.empty() && m_state->jobs.back().nameSave)
        m_state->jobs.back() = {what, std::move(job), true};
    else
        m_state->jobs.push_back({what, std::move(job), true});
    m_state->changed.notify_all();
}

void Worker::WaitIdle()
{
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->jobs.empty() && m_state->running.isEmpty(); });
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

bool Worker::WaitIdleOrEndSignal()
{
    Event idle;
    {
        const std::lock_guard guard(m_state->mutex);
        if (m_state->jobs.empty() && m_state->running.isEmpty())
            return true;
        m_state->idleEvent = &idle;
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
    const std::lock_guard guard(m_state->mutex);
    m_state->idleEvent = nullptr;
    if (signalNumber == 0)
        return true;
    m_state->ended = true;
    QStringList unsaved;
    if (!m_state->running.isEmpty())
        unsaved.append(m_state->running);
    for (const State::Job &job : m_state->jobs)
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
