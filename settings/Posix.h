#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <sys/stat.h>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace settings {

// The POSIX helpers of the store, in one place. Nothing in the store's
// folder is trusted: another program, or another user who owns the folder,
// may have put links, pipes or folders where our files belong. Everything
// this program creates, changes or removes there goes through a descriptor
// of the folder and names that are not followed when they are links.

// Keeps a descriptor and closes it.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    { }
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept
        : m_fd(other.Take())
    { }
    Fd &operator=(Fd &&other) noexcept;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Take()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

QByteArray Native(const QString &path);
// strerror of errno, or of the number given.
QString ErrorText(int error);
QString ErrorText();

// Every byte or false, errno telling why: a short write is a failure.
bool WriteAll(int fd, const QByteArray &data);
// The whole file, or false; more than limit bytes sets *tooLarge instead.
bool ReadAll(int fd, qint64 limit, QByteArray *data, bool *tooLarge);

// A descriptor for the store folder, created (0700, with any missing
// parents) when create is set; -1 when it cannot be had.
int OpenStoreFolder(const QString &appName, bool create);
// A descriptor for a folder inside one we hold, never through a link;
// created 0700 when create is set. -1 when it is not a real folder.
int OpenSubfolder(int folder, const char *name, bool create);
// A new file of this user's only, never through a link.
int CreateNew(int folder, const QString &name, int flags = 0);

// A regular file of this user's with no other name: one we may write,
// truncate or remove.
bool IsOwnPlainFile(const struct stat &info);
// Renames whatever is at name to name.damaged-<time>, without following
// it; the new name, or empty when it could not be moved.
QString MoveAside(int folder, const QString &name);

QString PasswordDatabaseHome();

// A thread of the store's, detached, with every signal blocked: signals
// are the user-interface thread's to take.
void StartThread(std::function<void()> run);

// One line on stderr per kind of problem and process.
void ReportOnce(const QString &problem, const QString &message);

} // namespace settings
