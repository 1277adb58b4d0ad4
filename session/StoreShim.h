#pragma once

// Stand-ins for the store's file primitives, with their names and meaning,
// until the store exposes its own.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace settings {

// $<variable> when it is an absolute path, else <home>/<fallbackBelowHome>;
// the home is $HOME, or the password database's when HOME is unset or empty.
QString XdgHome(const char *variable, const QString &fallbackBelowHome);

inline constexpr qint64 FileCap = 16 * 1024 * 1024;

// A folder of this user's, 0700, made (with missing parents, 0700) when
// absent; an fd (O_DIRECTORY|O_CLOEXEC) or -1 with errno set. Refuses a
// link, another user's folder, or one that group or others can write to.
int OpenPrivateFolder(const QString &path);

struct FileRead {
    enum Kind { Absent, Read, TooLarge, NotOurs, Failed } kind;
    QByteArray bytes;
    QString why;
};
// A plain file of this user's with one name, read through dirFd, no link
// followed, at most cap bytes.
FileRead ReadOwnFile(int dirFd, const QByteArray &name, qint64 cap);

// name.new-<pid> made O_CREAT|O_EXCL|O_NOFOLLOW 0600 in dirFd, every write
// checked, fdatasync'ed, renamed over name; on any failure the old file
// stays, the temporary is removed, false and *why.
bool WriteFileAtomically(int dirFd, const QByteArray &name, QByteArrayView bytes, QString *why);

// Removes name when it is a plain file of this user's (no link followed);
// true when gone.
bool RemoveOwnFile(int dirFd, const QByteArray &name);

} // namespace settings
