#include "settings/InstanceMarkers.h"

#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

const QString Joining = QStringLiteral(".joining");
const QString Alive = QStringLiteral(".alive");
const QString Leaving = QStringLiteral(".leaving");
const QString Reaping = QStringLiteral(".reaping");

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// What the settings file is right now; any write replaces the file (Qt
// saves into a new file and renames it), so this changes with every write.
QByteArray FileIdentity(const QString &path)
{
    struct stat info = {};
    if (::stat(Native(path).constData(), &info) != 0)
        return QByteArrayLiteral("absent");
    return QByteArray::number(qulonglong(info.st_ino)) + ':' + QByteArray::number(qlonglong(info.st_size)) + ':' +
        QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
}

// Opens a marker of another copy and takes its lock; -1 while its owner lives.
int LockIfAbandoned(const QString &path)
{
    const int fd = ::open(Native(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray ReadAll(int fd)
{
    QByteArray data(128, '\0');
    const ssize_t n = ::pread(fd, data.data(), data.size(), 0);
    data.resize(n > 0 ? n : 0);
    return data.trimmed();
}

bool WriteAll(int fd, const QByteArray &data)
{
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, data.constData(), data.size(), 0) == data.size();
}

QStringList Markers(const QString &appName, const QString &state)
{
    return QDir(MarkerDirectory(appName)).entryList({QStringLiteral("*") + state}, QDir::Files | QDir::Hidden);
}

QString WithState(const QString &path, const QString &state)
{
    return path.left(path.lastIndexOf(u'.')) + state;
}

} // namespace

QString MarkerDirectory(const QString &appName)
{
    return StoreDirectory(appName) + QStringLiteral("/running");
}

void ResolveInterruptedMarkers(const QString &appName)
{
    const QString dir = MarkerDirectory(appName);
    const QByteArray current = FileIdentity(StoreFilePath(appName));
    for (const QString &state : {Joining, Leaving, Reaping}) {
        for (const QString &name : Markers(appName, state)) {
            const QString path = dir + u'/' + name;
            const int fd = LockIfAbandoned(path);
            if (fd < 0)
                continue;
            const QByteArray before = ReadAll(fd);
            const bool fileChanged = !before.isEmpty() && before != current;
            // Joining: the count was raised if the file changed. Leaving and
            // reaping: the count was lowered if the file changed. An empty
            // note means the copy died before it even tried.
            const bool stillCounted = state == Joining ? fileChanged : !fileChanged;
            if (stillCounted)
                ::rename(Native(path).constData(), Native(WithState(path, Alive)).constData());
            else
                ::unlink(Native(path).constData());
            ::close(fd);
        }
    }
}

DeadMarkers::DeadMarkers(const QString &appName)
{
    const QString dir = MarkerDirectory(appName);
    const QByteArray before = FileIdentity(StoreFilePath(appName));
    for (const QString &name : Markers(appName, Alive)) {
        const QString path = dir + u'/' + name;
        const int fd = LockIfAbandoned(path);
        if (fd < 0)
            continue;
        // The note first: killed before the rename, it is still .alive.
        const QString reaping = WithState(path, Reaping);
        if (!WriteAll(fd, before) || ::rename(Native(path).constData(), Native(reaping).constData()) != 0) {
            ::close(fd);
            continue;
        }
        m_claimed.push_back({reaping, fd});
    }
}

DeadMarkers::~DeadMarkers()
{
    Finish(false);
}

void DeadMarkers::Finish(bool repaired)
{
    for (const Claimed &claimed : m_claimed) {
        if (repaired)
            ::unlink(Native(claimed.path).constData());
        else
            ::rename(Native(claimed.path).constData(), Native(WithState(claimed.path, Alive)).constData());
        ::close(claimed.fd);
    }
    m_claimed.clear();
}

InstanceMarker::~InstanceMarker()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceMarker::Create(const QString &appName)
{
    m_appName = appName;
    const QString dir = MarkerDirectory(appName);
    if (!QDir().mkpath(dir)) {
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot create the folder for running copies; a copy that is killed "
                                  "stays in the count")
                       .arg(dir));
        return false;
    }
    const QString base = dir +
        QStringLiteral("/%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_path = base + Joining;
    m_fd = ::open(Native(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ReportOnce(QStringLiteral("unwritable"),
                   QStringLiteral("%1: cannot create this copy's marker (%2); a copy that is killed stays in the count")
                       .arg(m_path, QString::fromLocal8Bit(strerror(errno))));
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(Native(m_path).constData());
        }
        m_fd = -1;
        return false;
    }
    Remember();
    return true;
}

void InstanceMarker::Remember()
{
    WriteAll(m_fd, FileIdentity(StoreFilePath(m_appName)));
}

bool InstanceMarker::RenameTo(const char *state)
{
    const QString next = WithState(m_path, QString::fromLatin1(state));
    if (::rename(Native(m_path).constData(), Native(next).constData()) != 0)
        return false;
    m_path = next;
    return true;
}

void InstanceMarker::MarkCounted()
{
    if (m_fd >= 0)
        RenameTo(".alive");
}

void InstanceMarker::MarkLeaving()
{
    if (m_fd < 0)
        return;
    // The note goes first: a copy killed before the rename is still .alive,
    // and so still counted, which is true.
    Remember();
    RenameTo(".leaving");
}

void InstanceMarker::Release(bool counted)
{
    if (m_fd < 0)
        return;
    if (counted)
        RenameTo(".alive");
    else
        ::unlink(Native(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace settings
