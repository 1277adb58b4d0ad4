#include "session/SessionKeeper.h"

#include "settings/Paths.h"
#include "settings/SettingsFile.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

namespace {

// The one wait on the disk the user-interface thread allows: a session
// manager takes the answer for done when the slot returns.
constexpr std::chrono::seconds DiskWait{1};

// The largest file a save writes: the name is kept whole, up to what a
// settings file holds, and percent-encoding makes each of its bytes three.
constexpr qint64 StateCap = 3 * settings::FileCap + 64 * 1024;

void Say(const QString &line)
{
    std::fputs((QStringLiteral("tallyvex: ") + line + u'\n').toLocal8Bit().constData(), stderr);
}

// Why OpenPrivateFolder() refused the folder, from its errno: EPERM is its
// word for a folder that is there but not this user's alone, and a link
// (a dotfiles folder's, say) meets O_NOFOLLOW | O_DIRECTORY as ENOTDIR.
QString FolderRefusal(const QString &folder)
{
    const int error = errno;
    struct stat info = {};
    if (error == EPERM)
        return QStringLiteral("the folder is another user's, or others may write to it");
    if (error == ENOTDIR && settings::StatAt(AT_FDCWD, settings::Native(folder), &info) && S_ISLNK(info.st_mode))
        return QStringLiteral("the folder is a link, and no link is followed");
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<TimerState> ReadState(const QByteArray &name)
{
    const QString folder = StateFolder();
    if (folder.isEmpty()) {
        Say(QStringLiteral("no home folder is known; this copy starts afresh"));
        return std::nullopt;
    }
    // Closed through the wrapper, as every call on a folder: the watchdog's
    // stamp sees a close that does not come back.
    const settings::Fd dir(settings::OpenPrivateFolder(folder));
    if (!dir.Valid()) {
        Say(QStringLiteral("the session state folder %1 is refused: %2").arg(folder, FolderRefusal(folder)));
        return std::nullopt;
    }
    const settings::FileRead read = settings::ReadOwnFile(dir.Get(), name, StateCap);
    const QString path = folder + u'/' + QString::fromLatin1(name);
    switch (read.kind) {
    case settings::FileRead::Absent:
        return std::nullopt;
    case settings::FileRead::Read:
        break;
    case settings::FileRead::TooLarge:
        Say(QStringLiteral("the session state %1 is not used (over %2 MiB); this copy starts afresh")
                .arg(path)
                .arg(StateCap / (1024 * 1024)));
        return std::nullopt;
    case settings::FileRead::NotOurs:
    case settings::FileRead::Failed:
        Say(QStringLiteral("the session state %1 is not used (%2); this copy starts afresh").arg(path, read.why));
        return std::nullopt;
    }
    std::optional<TimerState> state = ParseState(read.bytes);
    if (!state)
        Say(QStringLiteral("the session state %1 is damaged; this copy starts afresh").arg(path));
    return state;
}

// libICE's, as the xcb platform plugin loads it: looked up, not linked, so
// the program needs no ICE headers and other platforms nothing at all.
struct IceConnection;
using IceConnectionNumber = int (*)(IceConnection *);
using IceIOErrorHandler = void (*)(IceConnection *);
using IceSetIOErrorHandler = IceIOErrorHandler (*)(IceIOErrorHandler);
IceConnectionNumber g_connectionNumber = nullptr;

// libICE's own answer to a session manager that went away (one that
// crashed, was restarted, or ended before this copy at a logout) is
// exit(): the timer would vanish without its close. It now goes on.
void OnManagerGone(IceConnection *connection)
{
    // libICE reads no more from the connection, but Qt's notifier would
    // wake at its end of file on every turn of the loop: its number names an
    // eventfd from here on, never readable, until Qt closes it.
    const int quiet = ::eventfd(0, EFD_CLOEXEC);
    if (quiet >= 0) {
        ::dup3(quiet, g_connectionNumber(connection), O_CLOEXEC);
        ::close(quiet);
    }
    Say(QStringLiteral("the session manager has gone; this copy goes on, but a logout will not keep it"));
}

void KeepRunningWithoutManager()
{
    void *ice = ::dlopen("libICE.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!ice)
        return;
    g_connectionNumber = reinterpret_cast<IceConnectionNumber>(::dlsym(ice, "IceConnectionNumber"));
    const auto setHandler = reinterpret_cast<IceSetIOErrorHandler>(::dlsym(ice, "IceSetIOErrorHandler"));
    if (g_connectionNumber && setHandler)
        setHandler(OnManagerGone);
}

} // namespace

QString StateFolder()
{
    const QString state = settings::XdgHome("XDG_STATE_HOME", QStringLiteral(".local/state"));
    return state.isEmpty() ? QString() : state + QStringLiteral("/tallyvex");
}

std::optional<TimerState> RestoredState()
{
    if (!qApp->isSessionRestored())
        return std::nullopt;
    const std::optional<QByteArray> name = StateFileName(qApp->sessionId(), qApp->sessionKey());
    if (!name)
        return std::nullopt;
    // A folder on a mount that stops answering keeps its thread, not the start.
    auto reading = std::make_shared<std::packaged_task<std::optional<TimerState>()>>([name] { return ReadState(*name); });
    std::future<std::optional<TimerState>> result = reading->get_future();
    std::thread([reading] { (*reading)(); }).detach();
    if (result.wait_for(DiskWait) != std::future_status::ready) {
        Say(QStringLiteral("the session state was not read within a second; this copy starts afresh"));
        return std::nullopt;
    }
    return result.get();
}

SessionKeeper::SessionKeeper(Source source)
    : m_source(std::move(source))
{
    // Direct: Qt tells the session manager the save is done when the slot
    // returns.
    connect(qApp, &QGuiApplication::saveStateRequest, this, &SessionKeeper::Save, Qt::DirectConnection);
    KeepRunningWithoutManager();
}

SessionKeeper::~SessionKeeper()
{
    // A folder that stops answering keeps its write, not the end: as for the
    // settings, only a call that has not come back for the limit gives up.
    const quint64 limit = settings::DeadFolderLimitNs();
    for (Write &write : m_writes) {
        for (;;) {
            const quint64 since = settings::CallInFlightSince();
            const quint64 now = settings::MonotonicNs();
            if (since && now - since >= limit) {
                Say(QStringLiteral("the session state %1 was not saved: its folder has not answered for %2 s")
                        .arg(write.path)
                        .arg((now - since) / 1'000'000'000ULL));
                write.thread.detach();
                break;
            }
            const std::chrono::nanoseconds wait(since ? since + limit - now : limit);
            if (write.done.wait_for(wait) == std::future_status::ready) {
                write.thread.join();
                break;
            }
        }
    }
}

void SessionKeeper::Save(QSessionManager &manager)
{
    manager.setRestartHint(QSessionManager::RestartIfRunning);
    const std::optional<TimerState> state = m_source();
    if (!state)
        return;
    const std::optional<QByteArray> name = StateFileName(manager.sessionId(), manager.sessionKey());
    if (!name) {
        if (!m_saidUnsafe)
            Say(QStringLiteral("the session manager's id or key is no safe file name; this copy's state is not saved"));
        m_saidUnsafe = true;
        return;
    }
    const QString folder = StateFolder();
    if (folder.isEmpty()) {
        // Else the discard command would name a file at the root.
        Say(QStringLiteral("no home folder is known; this copy's state is not saved"));
        return;
    }
    // Run by the session manager when it drops the entry that restarts this
    // copy with this key: nothing piles up, not even what a write cut short
    // by the end of this copy leaves (WriteFileAtomically's temporary file).
    const QByteArray path = settings::Native(folder) + '/' + *name;
    manager.setDiscardCommand(DiscardCommand({path + ".new-" + QByteArray::number(::getpid()), path}));

    // Checkpoints come every few minutes in some sessions: the writes that
    // are over give their threads back.
    std::erase_if(m_writes, [](Write &write) {
        if (write.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        write.thread.join();
        return true;
    });
    auto written = std::make_shared<std::promise<void>>();
    const std::shared_future<void> done = written->get_future().share();
    std::thread thread([written, folder, name = *name, bytes = StateToBytes(*state)] {
        QString why;
        const settings::Fd dir(settings::OpenPrivateFolder(folder));
        if (!dir.Valid())
            why = FolderRefusal(folder);
        else if (!settings::WriteFileAtomically(dir.Get(), name, bytes, &why) && why.isEmpty())
            why = QStringLiteral("not written");
        if (!why.isEmpty())
            Say(QStringLiteral("the session state %1/%2 was not saved: %3").arg(folder, QString::fromLatin1(name), why));
        written->set_value();
    });
    m_writes.push_back({std::move(thread), done, folder + u'/' + QString::fromLatin1(*name)});
    done.wait_for(DiskWait);
}

} // namespace session
