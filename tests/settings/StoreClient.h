#pragma once

// Drives the store_client helper from a test.

#include <QByteArray>
#include <QTemporaryDir>
#include <QFile>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace storeclient {

inline QString Hex(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

inline QString FromHex(const QByteArray &hex)
{
    return QString::fromUtf8(QByteArray::fromHex(hex.trimmed()));
}

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the helper to its end; a helper that does not end within the
// deadline has hung, which is a failure of its own.
inline Result Run(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                  const QString &program = QStringLiteral(STORE_CLIENT), const QStringList &prefix = {},
                  const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (prefix.isEmpty()) {
        process.start(program, args);
    } else {
        process.start(prefix.first(), prefix.mid(1) + QStringList{program} + args);
    }
    process.write(input);
    process.closeWriteChannel();
    Result result;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        result.err = "helper did not finish within 20 s";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// File modes do not bind root: a test of refused access run as root runs the
// helper as uid through setpriv (the prefix to give Run). Empty when not root,
// nullopt when root has no setpriv.
inline std::optional<QStringList> AsUser(const QString &uid = QStringLiteral("65534"))
{
    if (::geteuid() != 0)
        return QStringList();
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return std::nullopt;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=") + uid, QStringLiteral("--regid=") + uid,
                       QStringLiteral("--clear-groups")};
}

// A store for a copy run through AsUser(): a config home in a folder that user can reach,
// and the store's folder below it, both for the caller to make.
struct ReachableStore {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/tallyvex-reachable-XXXXXX")};
    QString config = root.filePath(QStringLiteral("config"));
    QString store = config + QStringLiteral("/Tallyvex");

    bool Valid() const { return root.isValid() && ::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0; }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        return env;
    }
};

inline QString ReadElsewhere(const QString &section, const QString &key)
{
    const Result r = Run({QStringLiteral("read"), Hex(section), Hex(key)});
    if (r.out.trimmed() == "-")
        return QStringLiteral("<absent>");
    return FromHex(r.out);
}

inline bool WriteElsewhere(const QString &section, const QString &key, const QString &value)
{
    // The value goes through standard input: a long one would not fit on a
    // command line.
    return Run({QStringLiteral("write"), Hex(section), Hex(key), QStringLiteral("-")},
               QProcessEnvironment::systemEnvironment(), QStringLiteral(STORE_CLIENT), {}, Hex(value).toLatin1())
               .out.trimmed() == "ok";
}

} // namespace storeclient
