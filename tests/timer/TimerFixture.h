#pragma once

// Opens a fresh timer window on an empty store and closes it again.

#include "platform/Form.h"
#include "settings/Paths.h"
#include "settings/SettingsFile.h"
#include "settings/Store.h"
#include "timer/TimerFrm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

// Other copies alive, as the store sees them: a marker each, numbered and
// locked for as long as this lives.
class OtherCopies
{
public:
    explicit OtherCopies(int count)
    {
        const QString folder = settings::StoreDirectory(settings::AppName()) + u'/' + settings::MarkerFolderName;
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            const QString name = folder + QStringLiteral("/%1-0000000%2").arg(::getpid()).arg(i);
            const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0 && ::write(fd, "1", 1) == 1 && ::flock(fd, LOCK_EX) == 0)
                m_fds.push_back(fd);
        }
    }
    ~OtherCopies()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    int Count() const { return int(m_fds.size()); }

private:
    std::vector<int> m_fds;
};

struct TimerFixture {
    QPointer<timer::TimerFrm> form;

    // Saves are made on the store's thread; what a test reads or clears
    // comes after them.
    static void ClearStore()
    {
        settings::WaitForPendingWork();
        QDir(settings::StoreDirectory(settings::AppName())).removeRecursively();
    }

    timer::TimerFrm &Open()
    {
        form = &platform::Instance<timer::TimerFrm>();
        platform::ShowModeless(*form);
        return *form;
    }

    void Close()
    {
        if (form && form->IsLoaded())
            form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settings::WaitForPendingWork();
    }

    template <class T> T *Child(const char *name) const { return form->findChild<T *>(QLatin1String(name)); }
    QLabel *CumTimeLbl() const { return Child<QLabel>("CumTimeLbl"); }
    QLineEdit *Text1() const { return Child<QLineEdit>("Text1"); }
    QPushButton *Command1() const { return Child<QPushButton>("Command1"); }
    QAction *PauseOrResume() const { return Child<QAction>("PauseOrResume"); }

    static QString Stored(const QString &section)
    {
        settings::WaitForPendingWork();
        return settings::ReadSetting(section, settings::EntryKey, QStringLiteral("<absent>"));
    }
};
