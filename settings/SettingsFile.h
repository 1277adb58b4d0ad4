#pragma once

#include "settings/IniText.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>
#include <sys/stat.h>

namespace settings {

// Nothing in the store's folders is trusted: all is made, changed or removed through a
// descriptor of its folder, no link followed. Every call on a folder goes through the wrappers
// below, which keep the watchdog's stamp: a folder that does not answer shows as a stamp that ages.

inline constexpr qint64 FileCap = 16 * 1024 * 1024;

// CLOCK_MONOTONIC in ns: one clock for every copy on the machine.
quint64 MonotonicNs();
// When the oldest call on a folder still in flight began, or 0.
quint64 CallInFlightSince();
// How long such a call may stay out before its folder counts as dead: TALLYVEX_DEAD_STORE_MS,
// else 30 s. In ns.
quint64 DeadFolderLimitNs();

class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    { }
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept
        : m_fd(other.Take())
    { }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Take() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1);

private:
    int m_fd;
};

// O_NOFOLLOW and O_CLOEXEC always.
int OpenAt(int dirFd, const QByteArray &name, int flags, mode_t mode = 0600);
// AT_SYMLINK_NOFOLLOW; an empty name is dirFd itself.
bool StatAt(int dirFd, const QByteArray &name, struct stat *info);
bool WriteAll(int fd, QByteArrayView bytes);
qsizetype ReadAt(int fd, char *buffer, qsizetype size, qint64 offset); // -1 on failure
bool WriteAt(int fd, QByteArrayView bytes, qint64 offset);
bool UnlinkAt(int dirFd, const QByteArray &name);
bool MakeFolderAt(int dirFd, const QByteArray &name);
bool TryFlock(int fd, int operation);
// Empty, with errno set, when the folder cannot be read through.
std::optional<QByteArrayList> ListFolder(int dirFd);

QByteArray Native(const QString &path);
QString ErrorText(); // of errno
// One line on stderr per kind of problem and process.
void ReportOnce(const QString &problem, const QString &message);

// A regular file of this user's with no other name: one we may write or remove.
bool IsOwnPlainFile(const struct stat &info);
// Renames whatever is at name to name.damaged-<time>; the new name, or empty.
QByteArray MoveAside(int dirFd, const QByteArray &name);
// The store's folder, or -1 with errno set; with create, made 0700 with its parents and a
// failure said.
int OpenStoreFolder(bool create);

// <store>/<app>.conf, or the plain file of this user's its link of this user's leads to (a
// dotfiles folder); no other link is written through.
struct SettingsFile {
    enum State { Good, Damaged, TooLarge, Unusable, Failed } state = Good;
    Fd folder; // the folder the file is in, the link's target's when linked
    QByteArray name;
    QString path;
    QByteArray bytes;
    std::optional<IniText> text; // when Good
    QString why; // when Unusable or Failed
};
// Read at most FileCap bytes, no link followed but the user's own.
SettingsFile OpenSettingsFile(int storeFd);
// Keeps a damaged or oversized file as <name>.damaged-<...>, an empty one in its place, and
// says so in one line; true when there was none or it is kept. Only under the store lock.
bool SetAside(SettingsFile &file);
// A folder of this user's no one else can write to, made 0700 with its parents when absent,
// no link followed: an fd, or -1 with errno set.
int OpenPrivateFolder(const QString &path);
struct FileRead {
    enum Kind { Absent, Read, TooLarge, NotOurs, Failed } kind;
    QByteArray bytes;
    QString why;
};
// A plain file of this user's with one name, through dirFd, no link followed, at most cap bytes.
FileRead ReadOwnFile(int dirFd, const QByteArray &name, qint64 cap);
// Removes name when it is a plain file of this user's, no link followed; true when gone.
bool RemoveOwnFile(int dirFd, const QByteArray &name);
// name.new-<pid> made O_EXCL 0600, every write checked, fdatasync'ed, renamed over name;
// on any failure the old file stays and *why says why in one line.
bool WriteFileAtomically(int dirFd, const QByteArray &name, QByteArrayView bytes, QString *why);
// The name.new-<pid> of copies killed mid-save: only with the lock every save takes.
void RemoveLeftovers(int dirFd, const QByteArray &name);

} // namespace settings
