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
        job.run();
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

bool Worker::WaitIdleOrEndSignal()
{
    Event idle;
    {
        const std::lock_guard guard(m_state->mutex);
        if (m_state->jobs.empty() && m_state->running.isEmpty())
            return true;
        m_state->idleEvent = &idle;
    }
    const int signalNumber = idle.WaitOrEndSignal();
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
    const FileLock *lock = StoreLock::Existing();
    const FileLock::Holder holder = lock ? lock->SeenHolder() : FileLock::Holder();
    const QString why = holder.pid > 0 && holder.pid != ::getpid()
        ? QStringLiteral("copy %1 holds the settings lock%2")
              .arg(holder.pid)
              .arg(IsHeldStill(holder.pid) ? QStringLiteral(" and is stopped or frozen") : QString())
        : QStringLiteral("the settings could not be reached");
    qCWarning(lcSettings).noquote() << QStringLiteral("told to end (%1) while %2: not saved: %3")
                                           .arg(SignalName(signalNumber), why, unsaved.join(QStringLiteral(", ")));
    return false;
}

} // namespace settings
