#include "settings/InstanceCounter.h"

#include "settings/CountText.h"
#include "settings/Linux.h"
#include "settings/LiveCopies.h"
#include "settings/Posix.h"
#include "settings/SettingsFile.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"
#include "settings/Worker.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace settings {

namespace {

using Clock = std::chrono::steady_clock;

// However it goes, a window shows within this of its start.
constexpr auto MostWait = std::chrono::milliseconds(2000);
// A holder of the count lock that has not moved on for this long is
// taken to be stuck: the lock is never held across a write, so a working
// holder steps far more often.
constexpr auto NoProgressWait = std::chrono::milliseconds(500);

// Something the start-up work brings, and the windows waiting to be told.
template <class T> struct Awaited {
    bool done = false;
    std::optional<T> value; // may stay empty once done: a copy that left first
    std::vector<std::pair<QPointer<QObject>, std::function<void(const T &)>>> waiters;
};

// One copy's time among the running copies: from its start to its close.
struct Registration {
    LiveCopies copies;
    std::atomic<FileLock *> countLock{nullptr};
    bool left = false;
    std::optional<Clock::time_point> waitingSince;

    Awaited<qint16> number;
    Awaited<QString> name;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::shared_ptr<Registration> g_current;

template <class T> void Deliver(QObject *context, std::function<void(const T &)> apply, const std::optional<T> &value)
{
    if (context && value)
        QMetaObject::invokeMethod(
            context, [apply = std::move(apply), value = *value] { apply(value); }, Qt::QueuedConnection);
}

template <class T> void Settle(Awaited<T> &awaited, const std::optional<T> &value)
{
    {
        const std::lock_guard guard(g_mutex);
        awaited.value = value;
        awaited.done = true;
        for (auto &waiter : awaited.waiters)
            Deliver(waiter.first, std::move(waiter.second), value);
        awaited.waiters.clear();
    }
    g_changed.notify_all();
}

// The count of the copies alive, into the file, under the store lock:
// whatever update was skipped before comes out right here.
void StoreLiveCount(Registration &registration)
{
    const StoreLock lock(AppName());
    if (!lock.Held())
        return;
    const int live = registration.copies.Count(AppName(), &StoreLock::Lock(AppName()));
    WriteSetting(AppName(), InstancesSection(), EntryKey(), CountToText(qint16(qMin(live, 32767))));
}

void StartUp(const std::shared_ptr<Registration> &registration)
{
    Settle(registration->name,
           std::optional<QString>(ReadSetting(AppName(), EventNameSection(), EntryKey(), QString())));

    // One for the life of the process, like the store lock.
    static FileLock *const countLock = new FileLock(AppName(), CountLockFileName());
    registration->countLock = countLock;
    Settle(registration->number, registration->copies.Join(AppName(), *countLock));
    StoreLiveCount(*registration);
}

std::shared_ptr<Registration> Current()
{
    BeginStartup();
    const std::lock_guard guard(g_mutex);
    return g_current;
}

template <class T>
void WhenKnown(Awaited<T> Registration::*member, QObject *context, std::function<void(const T &)> apply)
{
    const std::shared_ptr<Registration> registration = Current();
    const std::lock_guard guard(g_mutex);
    Awaited<T> &awaited = *registration.*member;
    if (awaited.done)
        Deliver(context, std::move(apply), awaited.value);
    else
        awaited.waiters.emplace_back(context, std::move(apply));
}

// What the start-up work brings, waited for as long as it may still come
// soon. watchCountLock: the count lock's holder is watched as well, and one
// that makes no progress ends the wait early.
template <class T> std::optional<T> WaitForStartup(Awaited<T> Registration::*member, bool watchCountLock)
{
    const std::shared_ptr<Registration> current = Current();
    Registration &registration = *current;
    const Awaited<T> &awaited = registration.*member;
    std::unique_lock lock(g_mutex);
    if (!registration.waitingSince)
        registration.waitingSince = Clock::now();
    const Clock::time_point end = *registration.waitingSince + MostWait;
    FileLock::Holder seen;
    Clock::time_point seenSince = Clock::now();
    while (!awaited.done) {
        if (Clock::now() >= end)
            break;
        g_changed.wait_for(lock, std::chrono::milliseconds(20));
        const FileLock *countLock = registration.countLock.load();
        if (!watchCountLock || !countLock)
            continue;
        const FileLock::Holder holder = countLock->SeenHolder();
        if (holder.pid == 0 || holder.pid != seen.pid || holder.steps != seen.steps) {
            seen = holder;
            seenSince = Clock::now();
            continue;
        }
        // /proc and the freezer only ever tell sooner; without them the
        // holder's own progress tells.
        if (holder.pid != ::getpid() && (IsHeldStill(holder.pid) || Clock::now() - seenSince >= NoProgressWait))
            break;
    }
    return awaited.value;
}

} // namespace

void BeginStartup()
{
    std::shared_ptr<Registration> registration;
    {
        const std::lock_guard guard(g_mutex);
        if (g_current && !g_current->left)
            return;
        registration = g_current = std::make_shared<Registration>();
    }
    PostJob(QStringLiteral("the count of running copies"), [registration] { StartUp(registration); });
}

std::optional<qint16> RegisterInstance()
{
    return WaitForStartup(&Registration::number, true);
}

void WhenInstanceNumberKnown(QObject *context, std::function<void(qint16)> apply)
{
    WhenKnown<qint16>(&Registration::number, context, std::move(apply));
}

qint16 AwaitInstanceNumber()
{
    const std::shared_ptr<Registration> registration = Current();
    std::unique_lock lock(g_mutex);
    g_changed.wait(lock, [&] { return registration->number.done; });
    return registration->number.value.value_or(0);
}

std::optional<QString> StartupEventName()
{
    return WaitForStartup(&Registration::name, false);
}

void WhenStartupEventNameKnown(QObject *context, std::function<void(const QString &)> apply)
{
    WhenKnown<QString>(&Registration::name, context, std::move(apply));
}

void UnregisterInstance()
{
    RouteEndSignalsHere();
    std::shared_ptr<Registration> registration;
    {
        const std::lock_guard guard(g_mutex);
        if (!g_current || g_current->left)
            return;
        registration = g_current;
        registration->left = true;
        registration->number.waiters.clear();
        registration->name.waiters.clear();
    }
    // Off the count at once, even while the store's thread waits for the
    // lock: a thread of its own drops the marker.
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> left = done->get_future().share();
    StartThread([registration, done] {
        {
            const StoreCalls calls("unlink");
            registration->copies.Leave();
        }
        done->set_value();
    });
    PostJob(QStringLiteral("the count of running copies"), [registration, left] {
        {
            // The thread that drops the marker says for itself when the
            // folder does not answer it.
            const StoreCalls::Waiting waiting;
            left.wait();
        }
        StoreLiveCount(*registration);
    });
}

void WaitForPendingWork()
{
    WaitIdle();
}

int FinishBeforeExit(int status)
{
    {
        const std::lock_guard guard(g_mutex);
        if (!g_current)
            return status;
    }
    return WaitIdleOrEndSignal() ? status : 1;
}

} // namespace settings
