#pragma once

// Freezes a process the way desktops suspend applications: in a cgroup of
// its own, through the v1 freezer or the v2 cgroup.freeze. The process then
// shows S or D in /proc, not T.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <memory>
#include <sys/types.h>
#include <unistd.h>

class Freezer
{
public:
    // kind "freezer" (v1) or "cgroup2"; null, and why, when this machine
    // or this user cannot make one.
    static std::unique_ptr<Freezer> Make(const QString &kind, QString *why)
    {
        const bool v1 = kind == QStringLiteral("freezer");
        QString root = v1 ? QStringLiteral("/sys/fs/cgroup/freezer") : QString();
        if (!v1) {
            for (const QString &candidate :
                 {QStringLiteral("/sys/fs/cgroup"), QStringLiteral("/sys/fs/cgroup/unified")})
                if (QFile::exists(candidate + QStringLiteral("/cgroup.controllers")))
                    root = candidate;
        }
        if (root.isEmpty() || !QFile::exists(root)) {
            *why = QStringLiteral("no %1 hierarchy is mounted here").arg(kind);
            return nullptr;
        }
        const QString path = root + QStringLiteral("/tallyvex-test-%1").arg(::getpid());
        if (!QDir().mkdir(path)) {
            *why = QStringLiteral("cannot create a cgroup under %1 (not root, or a read-only mount)").arg(root);
            return nullptr;
        }
        std::unique_ptr<Freezer> freezer(new Freezer(path, v1));
        if (!QFile::exists(path + (v1 ? QStringLiteral("/freezer.state") : QStringLiteral("/cgroup.freeze")))) {
            *why = QStringLiteral("the cgroup at %1 cannot be frozen").arg(path);
            return nullptr;
        }
        return freezer;
    }

    ~Freezer()
    {
        Thaw();
        // Whatever is still inside goes back to the top before the group
        // is removed.
        QFile procs(m_path + QStringLiteral("/cgroup.procs"));
        QList<QByteArray> pids;
        if (procs.open(QIODevice::ReadOnly))
            pids = procs.readAll().split('\n');
        for (const QByteArray &pid : pids)
            if (!pid.isEmpty())
                Write(QDir::cleanPath(m_path + QStringLiteral("/..")) + QStringLiteral("/cgroup.procs"), pid);
        QDir().rmdir(m_path);
    }

    bool Freeze(pid_t pid)
    {
        if (!Write(m_path + QStringLiteral("/cgroup.procs"), QByteArray::number(pid)))
            return false;
        if (!Write(m_path + (m_v1 ? QStringLiteral("/freezer.state") : QStringLiteral("/cgroup.freeze")),
                   m_v1 ? "FROZEN" : "1"))
            return false;
        // Freezing takes effect a moment later; the test goes on once the
        // kernel says it has.
        return QTest::qWaitFor([this] { return Frozen(); }, 10000);
    }

    bool Thaw()
    {
        return Write(m_path + (m_v1 ? QStringLiteral("/freezer.state") : QStringLiteral("/cgroup.freeze")),
                     m_v1 ? "THAWED" : "0");
    }

private:
    Freezer(const QString &path, bool v1)
        : m_path(path)
        , m_v1(v1)
    { }

    bool Frozen() const
    {
        QFile state(m_path + (m_v1 ? QStringLiteral("/freezer.state") : QStringLiteral("/cgroup.events")));
        if (!state.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = state.readAll();
        return m_v1 ? text.startsWith("FROZEN") : text.contains("frozen 1");
    }

    static bool Write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
    }

    QString m_path;
    bool m_v1;
};
