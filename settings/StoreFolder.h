#pragma once

#include <QLoggingCategory>
#include <QString>

#include <sys/stat.h>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace settings {

// Where the store lives: <config home>/<appName>/, the config home being
// $XDG_CONFIG_HOME when it is an absolute path and ~/.config otherwise (a
// relative or empty value is not a valid one). The home is $HOME when it
// is an absolute path, else the password database's. Empty when no home
// can be found at all.
QString ConfigHome();
QString StoreDirectory(const QString &appName);
QString StoreFileName(const QString &appName);
QString StoreFilePath(const QString &appName);
QString StoreLockFileName();
QString MarkerFolderName();

// Nothing in the folder is trusted: another program, or another user who
// owns the folder, may have put links, pipes or folders where our files
// belong. Everything this program creates, changes or removes there goes
// through a descriptor of the folder and names that are not followed when
// they are links.

// A descriptor for the store folder, created (0700, with any missing
// parents) when create is set; -1 when it cannot be had.
int OpenStoreFolder(const QString &appName, bool create);
// A descriptor for a folder inside one we hold, never through a link;
// created 0700 when create is set. -1 when it is not a real folder.
int OpenSubfolder(int folder, const char *name, bool create);

// A regular file of this user's with no other name: one we may write,
// truncate or remove.
bool IsOwnPlainFile(const struct stat &info);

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

// One line on stderr per kind of problem and process.
void ReportOnce(const QString &problem, const QString &message);

} // namespace settings
