#include "settings/Store.h"

#include "settings/FileLock.h"
#include "settings/LiveCopies.h"
#include "settings/Paths.h"
#include "settings/SettingsFile.h"

#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace settings {

namespace {

using Clock = std::chrono::steady_clock;

// However the disk and the other copies are, the window waits no longer than this.
constexpr auto ShortWait = std::chrono::milliseconds(100);

template <class T> struct Awaited {
    bool done = false;
    std::optional<T> value; // may stay empty once done: left first, or could not be read
    std::vector<std::pair<QPointer<QObject>, std::function<void(const T &)>>> waiters;

    // Under the store's mutex.
    void Tell(QObject *context, std::function<void(const T &)> apply)
    {
        if (!done)
            waiters.emplace_back(context, std::move(apply));
        else if (context && value)
            QMetaObject::invokeMethod(
                context, [apply = std::move(apply), value = *value] { apply(value); }, Qt::QueuedConnection);
    }
};

// One copy's time among the running copies: from its start to its close.
struct Registration {
    LiveCopies copies;
    bool left = false;
    std::optional<Clock::time_point> deadline;
    Awaited<qint16> number;
    Awaited<QString> name;
};

struct Job {
    QString what; // for the line that says what was not saved
    std::function<void()> run;
    bool nameSave = false;
};

struct Store {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Registration> current;
    std::deque<Job> jobs;
    QString running;
    bool threadStarted = false;
    bool ended = false; // nothing more is made
    bool nameUnknown = false; // the box is empty only because the name is not known
    QEventLoop *finishing = nullptr;
};

// Never destroyed: its thread may still wait for a lock as the program ends.
Store &S()
{
    static Store *const store = new Store;
    return *store;
}

// Detached, every signal blocked: one stuck in a call on a dead mount would never run a handler.
bool StartThread(std::function<void()> run)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    bool started = true;
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error &error) { // a limit on processes (ulimit -u) leaves none
        started = false;
        ReportOnce(QStringLiteral("thread"),
                   QStringLiteral("cannot start a thread for the settings (%1); the timer works but settings are not "
                                  "saved")
                       .arg(QString::fromLocal8Bit(error.code().message())));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

bool Idle(const Store &s)
{
    return (s.jobs.empty() && s.running.isEmpty()) || s.ended;
}

void Run()
{
    Store &s = S();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return !s.jobs.empty() && !s.ended; });
        Job job = std::move(s.jobs.front());
        s.jobs.pop_front();
        s.running = job.what;
        lock.unlock();
        job.run();
        lock.lock();
        s.running.clear();
        if (Idle(s)) {
            s.changed.notify_all();
            if (s.finishing)
                QMetaObject::invokeMethod(s.finishing, &QEventLoop::quit, Qt::QueuedConnection);
        }
    }
}

void Post(Job job)
{
    Store &s = S();
    const std::lock_guard guard(s.mutex);
    if (job.nameSave && !s.jobs.empty() && s.jobs.back().nameSave)
        s.jobs.back() = std::move(job);
    else
        s.jobs.push_back(std::move(job));
    // Without its thread nothing is made, and the close has nothing to wait for.
    if (!std::exchange(s.threadStarted, true) && !StartThread(Run))
        s.ended = true;
    s.changed.notify_all();
}

template <class T> void Settle(Awaited<T> &awaited, const std::optional<T> &value)
{
    const std::lock_guard guard(S().mutex);
    awaited.value = value;
    awaited.done = true;
    for (auto &[context, apply] : std::exchange(awaited.waiters, {}))
        awaited.Tell(context.data(), std::move(apply));
    S().changed.notify_all();
}

std::shared_ptr<Registration> Current()
{
    BeginStartup();
    const std::lock_guard guard(S().mutex);
    return S().current;
}

// What the start-up work brings, within the one short wait of this registration.
template <class T> std::optional<T> WaitShortly(const std::shared_ptr<Registration> &registration, Awaited<T> &awaited)
{
    std::unique_lock lock(S().mutex);
    if (!registration->deadline)
        registration->deadline = Clock::now() + ShortWait;
    S().changed.wait_until(lock, *registration->deadline, [&] { return awaited.done; });
    return awaited.value;
}

// Says so once when the file cannot be read at all.
bool Unreadable(const SettingsFile &file)
{
    if (file.state != SettingsFile::Unusable && file.state != SettingsFile::Failed)
        return false;
    if (file.state == SettingsFile::Failed)
        ReportOnce(
            QStringLiteral("read-access"),
            QStringLiteral("%1: cannot read the settings file (%2); using the defaults and saving nothing while it "
                           "cannot be read")
                .arg(file.path, file.why));
    else
        ReportOnce(
            QStringLiteral("unusable"),
            QStringLiteral("%1: %2; using the defaults and saving nothing").arg(StoreFilePath(AppName()), file.why));
    return true;
}

// The entry, or the default; empty when the file cannot be read now.
std::optional<QString> ReadEntry(const QString &section, const QString &key, const QString &defaultValue)
{
    const Fd folder(OpenStoreFolder(false));
    if (!folder.Valid())
        return errno == ENOENT ? std::optional(defaultValue) : std::nullopt;
    const SettingsFile file = OpenSettingsFile(folder.Get());
    if (file.text)
        return file.text->Value(section, key).value_or(defaultValue);
    if (Unreadable(file))
        return std::nullopt;
    // Damaged or too large: set aside now if that needs no wait, else by the next change.
    if (const StoreLock lock(StoreLock::Mode::TryOnly); lock.Held()) {
        SettingsFile again = OpenSettingsFile(folder.Get());
        SetAside(again);
    }
    return defaultValue;
}

} // namespace

bool WriteSetting(const QString &section, const QString &key, const std::optional<QString> &value)
{
    // No lock, no write: a change made without it could overwrite one made meanwhile.
    const StoreLock lock;
    if (!lock.Held())
        return false;
    const Fd folder(OpenStoreFolder(true));
    if (!folder.Valid())
        return false;
    SettingsFile file = OpenSettingsFile(folder.Get());
    // Every save holds this lock, so no copy is part-way through one: a temporary file
    // still here is a killed copy's.
    RemoveLeftovers(file.folder.Get(), file.name);
    if (!SetAside(file) || Unreadable(file))
        return false;
    if (file.text->Value(section, key) == value)
        return true;
    if (value)
        file.text->SetValue(section, key, *value);
    else
        file.text->Remove(section, key);
    const QByteArray bytes = file.text->ToBytes();
    QString why = QStringLiteral("it would be larger than %1 MiB").arg(FileCap / (1024 * 1024));
    if (bytes.size() <= FileCap && WriteFileAtomically(file.folder.Get(), file.name, bytes, &why))
        return true;
    ReportOnce(QStringLiteral("unwritable"),
               QStringLiteral("%1: cannot save the settings (%2); the file is left as it was").arg(file.path, why));
    return false;
}

namespace {

// The count of the copies alive, into the file: whatever update was skipped before comes
// out right here.
void StoreLiveCount(Registration &registration)
{
    const StoreLock lock;
    if (!lock.Held())
        return;
    // A count that cannot be known is not stored: the next start or close puts it right.
    if (const std::optional<int> live = registration.copies.Count())
        WriteSetting(InstancesSection, EntryKey, QString::number(qMin(*live, 32767)));
}

void StartUp(const std::shared_ptr<Registration> &registration)
{
    // One for the life of the process, like the store lock.
    static FileLock *const countLock = new FileLock(CountLockFileName, QStringLiteral("its number is not shown"));
    // The number first: no file is parsed on its way to the window.
    Settle(registration->number, registration->copies.Join(*countLock));
    const std::optional<QString> name = ReadEntry(EventNameSection, EntryKey, QString());
    Settle(registration->name, name);
    if (name) {
        const std::lock_guard guard(S().mutex);
        S().nameUnknown = false;
    }
    StoreLiveCount(*registration);
}

// The copy holding the store lock, for the line of a copy told to end while it waits; with no
// other holder to be seen, the copy was still making its own saves.
QString LockHolder()
{
    const FileLock *lock = StoreLock::Existing();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!lock || !locks.open(QIODevice::ReadOnly))
        return QStringLiteral("its saves were under way");
    const QByteArray file =
        QString::asprintf("%02x:%02x:%llu", major(lock->ListedDevice()), minor(lock->ListedDevice()),
                          qulonglong(lock->Inode()))
            .toLatin1();
    const auto pidNamespace = [](const QByteArray &pid) {
        struct stat info = {};
        return ::stat(("/proc/" + pid + "/ns/pid").constData(), &info) == 0 ? info.st_ino : 0;
    };
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != file || fields[4].toInt() == ::getpid())
            continue;
        // A pid from another pid namespace names another process here.
        if (fields[4].toInt() <= 0 || pidNamespace(fields[4]) != pidNamespace("self"))
            return QStringLiteral("a copy in another pid namespace holds the settings lock");
        return QStringLiteral("copy %1 holds the settings lock").arg(QString::fromLatin1(fields[4]));
    }
    return QStringLiteral("its saves were under way");
}

// Ends the close: nothing more is made, and one line says what was not.
void End(const QString &why)
{
    Store &s = S();
    const std::lock_guard guard(s.mutex);
    if (Idle(s))
        return;
    QStringList unsaved{s.running};
    for (const Job &job : s.jobs)
        unsaved.append(job.what);
    unsaved.removeAll(QString());
    unsaved.removeDuplicates();
    s.ended = true;
    qCWarning(lcSettings).noquote() << why + QStringLiteral(": not saved: ") + unsaved.join(QStringLiteral(", "));
    if (s.finishing)
        s.finishing->quit();
}

} // namespace

void BeginStartup()
{
    std::shared_ptr<Registration> registration;
    {
        const std::lock_guard guard(S().mutex);
        if (S().current && !S().current->left)
            return;
        registration = S().current = std::make_shared<Registration>();
    }
    Post({QStringLiteral("the count of running copies"), [registration] { StartUp(registration); }});
}

std::optional<qint16> RegisterInstance()
{
    const std::shared_ptr<Registration> registration = Current();
    return WaitShortly(registration, registration->number);
}

void WhenInstanceNumberKnown(QObject *context, std::function<void(qint16)> apply)
{
    const std::shared_ptr<Registration> registration = Current();
    const std::lock_guard guard(S().mutex);
    registration->number.Tell(context, std::move(apply));
}

qint16 AwaitInstanceNumber()
{
    const std::shared_ptr<Registration> registration = Current();
    std::unique_lock lock(S().mutex);
    S().changed.wait(lock, [&] { return registration->number.done; });
    return registration->number.value.value_or(0);
}

QString RestoreEventName()
{
    const std::shared_ptr<Registration> registration = Current();
    const std::optional<QString> name = WaitShortly(registration, registration->name);
    const std::lock_guard guard(S().mutex);
    S().nameUnknown = !registration->name.value;
    return name.value_or(QString());
}

void WhenEventNameRestored(QObject *context, std::function<void(const QString &)> apply)
{
    const std::shared_ptr<Registration> registration = Current();
    const std::lock_guard guard(S().mutex);
    registration->name.Tell(context, std::move(apply));
}

void UnregisterInstance()
{
    std::shared_ptr<Registration> registration;
    {
        const std::lock_guard guard(S().mutex);
        if (!S().current || S().current->left)
            return;
        registration = S().current;
        registration->left = true;
    }
    // Off the count at once, even while the store's thread waits for the lock. The second
    // Leave waits for the first, so the count stored never counts this copy.
    // Without that thread, the store's own Leave below is the only one.
    StartThread([registration] { registration->copies.Leave(); });
    Post({QStringLiteral("the count of running copies"), [registration] {
              registration->copies.Leave();
              StoreLiveCount(*registration);
          }});
}

namespace {

// A name as the one line that may name it shows it: a line break or a terminal's escape
// in a name read from a file would make it two lines, or other ones; never half a character.
QString Shown(const QString &name)
{
    QString shown = name.left(60);
    if (shown.size() == 60 && shown.back().isHighSurrogate())
        shown.chop(1);
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return shown;
}

} // namespace

void SaveEventName(const QString &name)
{
    {
        const std::lock_guard guard(S().mutex);
        if (name.isEmpty() && S().nameUnknown)
            return;
    }
    const quint64 asked = MonotonicNs();
    const QString what = name.isEmpty() ? QStringLiteral("the cleared event name")
                                        : QStringLiteral("the event name \"%1\"").arg(Shown(name));
    Post({what,
          [name, asked] {
              const StoreLock lock;
              if (!lock.Held())
                  return;
              // Copies closing together get the lock in any order: the one that asked last
              // decides, and one stopped with an older save to make does not replace a newer name.
              FileLock &names = StoreLock::Lock();
              if (names.OlderThanNewest(asked))
                  return;
              if (WriteSetting(EventNameSection, EntryKey, name.isEmpty() ? std::nullopt : std::optional(name)))
                  names.SetNewest(asked);
          },
          true});
}

void WaitForPendingWork()
{
    std::unique_lock lock(S().mutex);
    S().changed.wait(lock, [] { return Idle(S()); });
}

int FinishBeforeExit(int status)
{
    Store &s = S();
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    const quint64 limit = DeadFolderLimitNs();
    // Only a call that has not come back at all ends the wait, never a sum of slow ones.
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        const quint64 since = CallInFlightSince();
        const quint64 now = MonotonicNs();
        if (since && now - since >= limit)
            return End(QStringLiteral("the settings folder %1 has not answered for %2 s")
                           .arg(StoreDirectory(AppName()))
                           .arg((now - since) / 1'000'000'000ULL));
        watchdog.start(int(((since ? since + limit - now : limit) / 1'000'000ULL) + 1));
    });
    {
        const std::lock_guard guard(s.mutex);
        if (Idle(s))
            return s.ended ? 1 : status;
        s.finishing = &loop;
    }
    watchdog.start(0);
    loop.exec();
    const std::lock_guard guard(s.mutex);
    s.finishing = nullptr;
    return s.ended ? 1 : status;
}

void EndPendingWork(int signalNumber)
{
    {
        const std::lock_guard guard(S().mutex);
        // Only once the close has begun.
        if (!S().current || !S().current->left)
            return;
    }
    End(QStringLiteral("told to end (SIG%1) while %2").arg(QLatin1String(sigabbrev_np(signalNumber)), LockHolder()));
}

QString ReadSetting(const QString &section, const QString &key, const QString &defaultValue)
{
    return ReadEntry(section, key, defaultValue).value_or(defaultValue);
}

} // namespace settings
