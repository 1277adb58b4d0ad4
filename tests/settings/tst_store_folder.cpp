// The store's folder, trusted for nothing: links, pipes and folders planted
// where the store's files belong, a settings file kept elsewhere behind a
// link, the environment that says where the folder is.
#include "settings/Paths.h"
#include "settings/SettingsFile.h"
#include "settings/Store.h"
#include "tests/settings/StoreClient.h"
#include "tests/support/IsolatedStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace settings;
using namespace storeclient;

namespace {

constexpr uid_t Nobody = 65534;

// Everything about every entry under root that a write through a link
// would change: kind, inode, links, mode, owner, size, link target and contents.
// Paths under skip (the store folder itself) are left out.
QMap<QString, QString> Snapshot(const QString &root, const QString &skip)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == skip || path.startsWith(skip + u'/'))
            continue;
        struct stat info = {};
        if (::lstat(Native(path).constData(), &info) != 0)
            continue;
        QString text = QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(qulonglong(info.st_ino))
                           .arg(qulonglong(info.st_nlink))
                           .arg(info.st_mode, 0, 8)
                           .arg(info.st_uid)
                           .arg(qlonglong(info.st_size));
        if (S_ISLNK(info.st_mode)) {
            text += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                text += u' ' + QString::fromLatin1(file.readAll().toHex());
        }
        entries.insert(path, text);
    }
    return entries;
}

void MakeFile(const QString &path, const QByteArray &bytes,
              QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
    file.close();
    QVERIFY(file.setPermissions(mode));
}

void Link(const QString &target, const QString &link)
{
    QVERIFY2(::symlink(Native(target).constData(), Native(link).constData()) == 0, qPrintable(link));
}

QStringList Lines(const QByteArray &err)
{
    return QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts);
}

// Hands every entry under path, links included, to another user.
void GiveAway(const QString &path)
{
    QVERIFY(::lchown(Native(path).constData(), Nobody, Nobody) == 0);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY(::lchown(Native(it.next()).constData(), Nobody, Nobody) == 0);
}

} // namespace

class TestStoreFolder : public QObject
{
    Q_OBJECT

    QString m_root;

    static QString Store() { return StoreDirectory(AppName()); }
    static QString Running() { return Store() + u'/' + MarkerFolderName; }
    QString Outside() const { return m_root + QStringLiteral("/outside"); }

    // A file and a folder of marker-named files outside the store, for the
    // planted links to lead to.
    void PlantOutside()
    {
        QVERIFY(QDir().mkpath(Outside() + QStringLiteral("/markers")));
        MakeFile(Outside() + QStringLiteral("/victim"), "precious\n");
        MakeFile(Outside() + QStringLiteral("/root-only"), "secret\n", QFileDevice::ReadOwner);
        for (const char *name : {"4242-deadbeef", "4243-deadbeef.new"})
            MakeFile(Outside() + QStringLiteral("/markers/") + QLatin1String(name), "1");
    }

    void Plant(const QString &hostile)
    {
        QVERIFY(QDir().mkpath(Store()));
        const QString victim = Outside() + QStringLiteral("/victim");
        if (hostile.startsWith(QStringLiteral("marker")))
            QVERIFY(QDir().mkpath(Running()));
        if (hostile == QStringLiteral("marker link to a file")) {
            Link(victim, Running() + QStringLiteral("/4242-deadbeef"));
            Link(victim, Running() + QStringLiteral("/4244-deadbeef.new"));
            Link(Outside() + QStringLiteral("/root-only"), Running() + QStringLiteral("/4243-deadbeef"));
        } else if (hostile == QStringLiteral("marker hard link to a file")) {
            QVERIFY(::link(Native(victim).constData(),
                           Native(Running() + QStringLiteral("/4242-deadbeef")).constData()) == 0);
        } else if (hostile == QStringLiteral("marker is a fifo")) {
            for (const char *name : {"4242-deadbeef", "4243-deadbeef.new"})
                QVERIFY(::mkfifo(Native(Running() + u'/' + QLatin1String(name)).constData(), 0600) == 0);
        } else if (hostile == QStringLiteral("marker is a folder")) {
            for (const char *name : {"4242-deadbeef", "4243-deadbeef.new"})
                QVERIFY(QDir().mkpath(Running() + u'/' + QLatin1String(name)));
        } else if (hostile == QStringLiteral("running links to a folder of markers")) {
            Link(Outside() + QStringLiteral("/markers"), Running());
        } else if (hostile == QStringLiteral("running links to a file")) {
            Link(victim, Running());
        } else if (hostile == QStringLiteral("dangling store.flock")) {
            Link(Outside() + QStringLiteral("/made-by-the-lock"), Store() + u'/' + StoreLockFileName);
        } else if (hostile == QStringLiteral("store.flock links to a file")) {
            Link(Outside() + QStringLiteral("/root-only"), Store() + u'/' + StoreLockFileName);
        } else if (hostile == QStringLiteral("store.flock links to a folder")) {
            Link(Outside() + QStringLiteral("/markers"), Store() + u'/' + StoreLockFileName);
        } else if (hostile == QStringLiteral("store.flock is a fifo")) {
            QVERIFY(::mkfifo(Native(Store() + u'/' + StoreLockFileName).constData(), 0600) == 0);
        } else if (hostile == QStringLiteral("store.flock is a folder")) {
            QVERIFY(QDir().mkpath(Store() + u'/' + StoreLockFileName));
        } else if (hostile == QStringLiteral("count.flock links to a file")) {
            Link(victim, Store() + u'/' + CountLockFileName);
        } else if (hostile == QStringLiteral("count.flock is a fifo")) {
            QVERIFY(::mkfifo(Native(Store() + u'/' + CountLockFileName).constData(), 0600) == 0);
        } else if (hostile == QStringLiteral("qt lock links to a file")) {
            Link(victim, StoreFilePath(AppName()) + QStringLiteral(".lock"));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown case ") + hostile));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The store lives under the isolated home; every case plants its
        // links from the home, so the whole home but the store is "outside".
        m_root = QDir::cleanPath(XdgHome("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/.."));
    }

    void init()
    {
        QDir(Store()).removeRecursively();
        QDir(Outside()).removeRecursively();
    }

    // Whatever was planted, a start and a close change nothing outside the
    // store folder and create nothing there; the copy still counts and
    // ends well, saying at most one line about it.
    void hostileFolder_touchesNothingOutside_data()
    {
        QTest::addColumn<QString>("hostile");
        QTest::addColumn<bool>("foreignFolder");
        const QStringList cases{
            QStringLiteral("marker link to a file"),
            QStringLiteral("marker hard link to a file"),
            QStringLiteral("marker is a fifo"),
            QStringLiteral("marker is a folder"),
            QStringLiteral("running links to a folder of markers"),
            QStringLiteral("running links to a file"),
            QStringLiteral("dangling store.flock"),
            QStringLiteral("store.flock links to a file"),
            QStringLiteral("store.flock links to a folder"),
            QStringLiteral("store.flock is a fifo"),
            QStringLiteral("store.flock is a folder"),
            QStringLiteral("count.flock links to a file"),
            QStringLiteral("count.flock is a fifo"),
            QStringLiteral("qt lock links to a file"),
        };
        for (const QString &hostile : cases) {
            QTest::newRow(qPrintable(hostile)) << hostile << false;
            // File modes do not bind root: the folder and what was planted
            // in it belong to another user, who may have planted anything.
            if (::geteuid() == 0)
                QTest::newRow(qPrintable(hostile + QStringLiteral(", as root in another user's folder")))
                    << hostile << true;
        }
    }
    void hostileFolder_touchesNothingOutside()
    {
        QFETCH(QString, hostile);
        QFETCH(bool, foreignFolder);
        PlantOutside();
        Plant(hostile);
        if (foreignFolder)
            GiveAway(Store());
        const auto before = Snapshot(m_root, Store());

        const Result run = Run({QStringLiteral("hold")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\nleft 0\n"));
        QVERIFY2(Lines(run.err).size() <= 1, run.err.constData());
        // A folder of running copies that cannot be used leaves this copy counted alone: said.
        if (hostile.startsWith(QStringLiteral("running")))
            QVERIFY2(run.err.contains(Native(Running() + u':')), run.err.constData());
        const Result second = Run({QStringLiteral("hold")});
        QCOMPARE(second.out, QByteArray("1\nleft 0\n"));
        QCOMPARE(ReadElsewhere(InstancesSection, EntryKey), QStringLiteral("0"));

        // Nothing planted switched a lock off: what stood at a lock's name
        // was moved aside and a lock file of our own made, and the count
        // was kept under it.
        for (const QString &lock : {StoreLockFileName, CountLockFileName}) {
            struct stat info = {};
            QVERIFY(::lstat(Native(Store() + u'/' + lock).constData(), &info) == 0);
            QVERIFY2(S_ISREG(info.st_mode), qPrintable(lock));
        }
        if (hostile.contains(QStringLiteral(".flock")))
            QCOMPARE(
                QDir(Store())
                    .entryList({QStringLiteral("*.flock.damaged-*")}, QDir::AllEntries | QDir::System | QDir::Hidden)
                    .size(),
                1);

        const auto after = Snapshot(m_root, Store());
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    // Settings kept elsewhere behind a link: the link stays, and the file
    // it leads to is read, set aside beside itself when damaged, and
    // replaced.
    void linkedSettingsFile_writesTheTarget_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("well-formed") << QByteArray("[Event%20Name]\n1=from the dotfiles\n") << false;
        QTest::newRow("damaged") << QByteArray(512, '\0') << true;
        QTest::newRow("cut in half") << QByteArray("[Instances]\n1=3\n[Event%20Na") << true;
    }
    void linkedSettingsFile_writesTheTarget()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, damaged);
        const QString dotfiles = m_root + QStringLiteral("/dotfiles");
        QDir(dotfiles).removeRecursively();
        QVERIFY(QDir().mkpath(dotfiles));
        QVERIFY(QDir().mkpath(Store()));
        const QString real = dotfiles + QStringLiteral("/tallyvex.ini");
        MakeFile(real, target);
        // A copy killed while saving through the link left its temporary file beside the target.
        const QString leftover = real + QStringLiteral(".new-4194301");
        MakeFile(leftover, "[Instances]\n1=");
        // A relative link, as dotfile managers make them.
        const QString link = StoreFilePath(AppName());
        Link(QStringLiteral("../../dotfiles/tallyvex.ini"), link);

        if (!damaged)
            QCOMPARE(FromHex(Run({QStringLiteral("restore-name")}).out), QStringLiteral("from the dotfiles"));
        const Result run = Run({QStringLiteral("hold")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\nleft 0\n"));
        QCOMPARE(Run({QStringLiteral("save-name"), Hex(QStringLiteral("through the link"))}).out.trimmed(),
                 QByteArray("ok"));

        QCOMPARE(QFileInfo(link).isSymLink(), true);
        QCOMPARE(QFile::symLinkTarget(link), real);
        QVERIFY(!QFileInfo::exists(leftover));
        QFile file(real);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        QVERIFY2(IniText::Parse(now).has_value() && now.contains("through the link") && now.contains("[Instances]"),
                 now.constData());
        const QStringList copies = QDir(dotfiles).entryList({QStringLiteral("tallyvex.ini.damaged-*")}, QDir::Files);
        if (!damaged) {
            QCOMPARE(run.err, QByteArray());
            QVERIFY(copies.isEmpty());
        } else {
            QCOMPARE(copies.size(), 1);
            QFile copy(dotfiles + u'/' + copies[0]);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), target);
            const QStringList lines = Lines(run.err);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(dotfiles + u'/' + copies[0]), qPrintable(lines[0]));
        }
        QCOMPARE(QDir(Store()).entryList({QStringLiteral("*.conf*")}, QDir::AllEntries | QDir::System),
                 QStringList{StoreFileName(AppName())});
    }

    // A link that leads nowhere, or to what is not a plain file of this
    // user's, reads as the defaults, is reported once and is never written
    // through.
    void unusableLink_neverWrittenThrough_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dangling") << "dangling";
        QTest::newRow("to a folder") << "folder";
        QTest::newRow("to a fifo") << "fifo";
        QTest::newRow("loop") << "loop";
        if (::geteuid() == 0) {
            QTest::newRow("to a file of another user's") << "foreign";
            QTest::newRow("another user's link to a file of this user's") << "foreign link";
        }
    }
    void unusableLink_neverWrittenThrough()
    {
        QFETCH(QString, kind);
        PlantOutside();
        QVERIFY(QDir().mkpath(Store()));
        const QString link = StoreFilePath(AppName());
        if (kind == QStringLiteral("dangling")) {
            Link(Outside() + QStringLiteral("/made-by-a-write"), link);
        } else if (kind == QStringLiteral("folder")) {
            Link(Outside() + QStringLiteral("/markers"), link);
        } else if (kind == QStringLiteral("fifo")) {
            QVERIFY(::mkfifo(Native(Outside() + QStringLiteral("/pipe")).constData(), 0600) == 0);
            Link(Outside() + QStringLiteral("/pipe"), link);
        } else if (kind == QStringLiteral("loop")) {
            Link(link, link);
        } else if (kind == QStringLiteral("foreign link")) {
            const QString mine = Outside() + QStringLiteral("/mine.conf");
            MakeFile(mine, "[Event%20Name]\n1=chosen by another user\n");
            Link(mine, link);
            QVERIFY(::lchown(Native(link).constData(), Nobody, Nobody) == 0);
        } else {
            const QString foreign = Outside() + QStringLiteral("/foreign.conf");
            MakeFile(foreign, "[Event%20Name]\n1=not yours\n");
            QVERIFY(::chown(Native(foreign).constData(), Nobody, Nobody) == 0);
            Link(foreign, link);
        }
        const auto before = Snapshot(m_root, Store());

        const Result run = Run({QStringLiteral("hold")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\nleft 0\n"));
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(link), qPrintable(lines[0]));
        QCOMPARE(Run({QStringLiteral("save-name"), Hex(QStringLiteral("lost"))}).out.trimmed(), QByteArray("ok"));
        QCOMPARE(FromHex(Run({QStringLiteral("restore-name")}).out), QString());

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(Snapshot(m_root, Store()), before);
    }

    // A settings file this user cannot read (its mode taken away), or one with
    // another name too (a hard link, as a backup by `cp -al` leaves), reads as
    // the defaults and is never saved over: what it holds stays, and the one
    // line says why and that nothing is saved. File modes do not bind root, so
    // root runs the copies as nobody.
    void unusableSettingsFile_neverSavedOver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("unreadable") << "unreadable" << "cannot read the settings file (Permission denied)";
        QTest::newRow("a hard link") << "hard link" << "a hard link, a file with another name too";
    }
    void unusableSettingsFile_neverSavedOver()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        const std::optional<QStringList> asNobody = AsUser();
        if (!asNobody)
            QSKIP("setpriv is needed to run as an unprivileged user");
        const ReachableStore reachable;
        QVERIFY(reachable.Valid());
        const QString &config = reachable.config, &store = reachable.store;
        QVERIFY(QDir().mkpath(store));
        const QString path = store + u'/' + StoreFileName(AppName());
        const QByteArray kept("[Event%20Name]\n1=kept\n");
        if (kind == QStringLiteral("unreadable")) {
            MakeFile(path, kept, {});
        } else {
            MakeFile(path, kept);
            QVERIFY(::link(Native(path).constData(), Native(config + QStringLiteral("/backup.conf")).constData()) == 0);
        }
        if (::geteuid() == 0)
            GiveAway(config);
        QProcessEnvironment env = reachable.Environment();

        const Result run = Run({QStringLiteral("finish-save"), Hex(QStringLiteral("lost"))}, env,
                               QStringLiteral(STORE_CLIENT), *asNobody);
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(path + QStringLiteral(": ") + why) && lines[0].contains(QStringLiteral("saving nothing")),
                 qPrintable(lines[0]));
        QVERIFY(::chmod(Native(path).constData(), 0600) == 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kept);
    }

    // A damaged file behind a link, in a folder where no copy of it can be kept: it is
    // left as it is, byte for byte, nothing is saved over it, and one line says so.
    // File modes do not bind root, so root runs the copy as nobody.
    void linkedDamagedFile_cannotBeKeptAside()
    {
        const std::optional<QStringList> asNobody = AsUser();
        if (!asNobody)
            QSKIP("setpriv is needed to run as an unprivileged user");
        const QStringList &prefix = *asNobody;
        // Somewhere the other user can reach.
        const ReachableStore reachable;
        QVERIFY(reachable.Valid());
        const QString &config = reachable.config, &store = reachable.store;
        const QString dotfiles = reachable.root.filePath(QStringLiteral("dotfiles"));
        QVERIFY(QDir().mkpath(store));
        QVERIFY(QDir().mkpath(dotfiles));
        const QString real = dotfiles + QStringLiteral("/tallyvex.ini");
        const QByteArray damaged(512, '\0');
        MakeFile(real, damaged);
        Link(real, store + u'/' + StoreFileName(AppName()));
        if (::geteuid() == 0) {
            GiveAway(config);
            GiveAway(dotfiles);
        }
        QVERIFY(::chmod(Native(dotfiles).constData(), 0500) == 0);
        QProcessEnvironment env = reachable.Environment();

        const Result run = Run({QStringLiteral("hold")}, env, QStringLiteral(STORE_CLIENT), prefix);
        QVERIFY(::chmod(Native(dotfiles).constData(), 0700) == 0);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\nleft 0\n"));
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(real) && lines[0].contains(QStringLiteral("cannot be kept aside")),
                 qPrintable(lines[0]));
        QFile file(real);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
        QCOMPARE(QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("tallyvex.ini")});
    }

    // A pipe planted at the lock's name, in a folder where it cannot be moved aside, is
    // never taken for the lock: nothing is changed under it, and one line says so.
    // File modes do not bind root, so root runs the copy as nobody.
    void unmovablePlantedLock_neverTaken()
    {
        const std::optional<QStringList> asNobody = AsUser();
        if (!asNobody)
            QSKIP("setpriv is needed to run as an unprivileged user");
        const QStringList &prefix = *asNobody;
        const ReachableStore reachable;
        QVERIFY(reachable.Valid());
        const QString &config = reachable.config, &store = reachable.store;
        // The count works as ever: only the store lock is planted.
        QVERIFY(QDir().mkpath(store + u'/' + MarkerFolderName));
        MakeFile(store + u'/' + CountLockFileName, {});
        const QString lock = store + u'/' + StoreLockFileName;
        QVERIFY(::mkfifo(Native(lock).constData(), 0600) == 0);
        if (::geteuid() == 0)
            GiveAway(config);
        QVERIFY(::chmod(Native(store).constData(), 0500) == 0);
        QProcessEnvironment env = reachable.Environment();

        const Result run = Run({QStringLiteral("hold")}, env, QStringLiteral(STORE_CLIENT), prefix);
        QVERIFY(::chmod(Native(store).constData(), 0700) == 0);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\nleft 0\n"));
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(lock) && lines[0].contains(QStringLiteral("not saved")), qPrintable(lines[0]));
        struct stat info = {};
        QVERIFY(::lstat(Native(lock).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        QVERIFY(!QFileInfo::exists(store + u'/' + StoreFileName(AppName())));
    }

    // A lock file of the user's own made read-only (a backup restored with odd
    // modes) can never be opened for writing, which NFS needs: it is moved aside
    // as anything planted is, and the count and the saves go on under a fresh
    // one. File modes do not bind root, so root runs the copy as nobody.
    void readOnlyLockFile_madeAfresh_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("store.flock") << StoreLockFileName;
        QTest::newRow("count.flock") << CountLockFileName;
    }
    void readOnlyLockFile_madeAfresh()
    {
        QFETCH(QString, lock);
        const std::optional<QStringList> asNobody = AsUser();
        if (!asNobody)
            QSKIP("setpriv is needed to run as an unprivileged user");
        const ReachableStore reachable;
        QVERIFY(reachable.Valid());
        const QString &config = reachable.config, &store = reachable.store;
        QVERIFY(QDir().mkpath(store));
        MakeFile(store + u'/' + lock, {}, QFileDevice::ReadOwner);
        if (::geteuid() == 0)
            GiveAway(config);
        QProcessEnvironment env = reachable.Environment();

        const Result run = Run({QStringLiteral("hold")}, env, QStringLiteral(STORE_CLIENT), *asNobody);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\nleft 0\n"));
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(store + u'/' + lock + u':') && lines[0].contains(QStringLiteral("moved aside")),
                 qPrintable(lines[0]));
        struct stat info = {};
        QVERIFY(::lstat(Native(store + u'/' + lock).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(QDir(store).entryList({lock + QStringLiteral(".damaged-*")}, QDir::Files).size(), 1);
        // The count was stored, under the store lock.
        QVERIFY(QFileInfo::exists(store + u'/' + StoreFileName(AppName())));
    }

    // Where no lock can be had (NFS whose lock service does not answer), a copy
    // runs without a number and saves nothing, and says why once for each. It
    // leaves no marker behind, since no later count could lock one to remove it,
    // and never takes a number without the count lock.
    void locksUnavailable_nothingLeftBehind_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("numberLine");
        QTest::newRow("no lock at all") << "all" << Running() + u':';
        QTest::newRow("no lock that waits") << "waiting" << Store() + u'/' + CountLockFileName + u':';
    }
    void locksUnavailable_nothingLeftBehind()
    {
        QFETCH(QString, failing);
        QFETCH(QString, numberLine);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SLOW_DISK));
        env.insert(QStringLiteral("TALLYVEX_NO_LOCKS"), failing);
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QLatin1String(asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));

        const Result run = Run({QStringLiteral("hold")}, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("0\nleft 0\n"));
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(numberLine) && lines[0].contains(QStringLiteral("number is not shown")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(Store() + u'/' + StoreLockFileName + u':') &&
                     lines[1].contains(QStringLiteral("not saved")),
                 qPrintable(lines[1]));
        for (const QString &line : lines)
            QVERIFY2(line.contains(QString::fromLocal8Bit(::strerror(ENOLCK))), qPrintable(line));
        QCOMPARE(QDir(Running()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        const Result write =
            Run({QStringLiteral("write"), Hex(EventNameSection), Hex(EntryKey), Hex(QStringLiteral("x"))}, env);
        QCOMPARE(write.out, QByteArray("failed\n"));
        QVERIFY(!QFileInfo::exists(StoreFilePath(AppName())));
    }

    // Where the store is, for each way the environment can say it: an
    // XDG_CONFIG_HOME that is not an absolute path is no value at all, and
    // a missing HOME is looked up in the password database. The folders
    // made are private to the user, and so are the files.
    void environment_choosesTheFolder_data()
    {
        // "-" for a variable that is unset.
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("write");
        const QString home = m_root + QStringLiteral("/envhome");
        const QString fromHome = home + QStringLiteral("/.config/Tallyvex");
        passwd *entry = ::getpwuid(::getuid());
        QVERIFY(entry);
        const QString passwdHome = QFile::decodeName(entry->pw_dir) + QStringLiteral("/.config/Tallyvex");
        QTest::newRow("absolute") << m_root + QStringLiteral("/xdg") << home << m_root + QStringLiteral("/xdg/Tallyvex")
                                  << true;
        QTest::newRow("unset") << "-" << home << fromHome << true;
        QTest::newRow("empty") << "" << home << fromHome << true;
        QTest::newRow("relative") << "relative/config" << home << fromHome << true;
        QTest::newRow("dot") << "." << home << fromHome << true;
        // Looked up only: a write would reach this user's real settings.
        QTest::newRow("home unset") << "-"
                                    << "-" << passwdHome << false;
        QTest::newRow("home relative") << "-"
                                       << "relative/home" << passwdHome << false;
        QTest::newRow("home unset, absolute xdg")
            << m_root + QStringLiteral("/xdg") << "-" << m_root + QStringLiteral("/xdg/Tallyvex") << true;
    }
    void environment_choosesTheFolder()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, folder);
        QFETCH(bool, write);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("HOME"));
        if (xdg != u'-')
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
        if (home != u'-')
            env.insert(QStringLiteral("HOME"), home);
        QDir(m_root + QStringLiteral("/envhome")).removeRecursively();
        QDir(m_root + QStringLiteral("/xdg")).removeRecursively();
        // The helper runs in a folder of its own, where a relative value
        // would land.
        QTemporaryDir cwd(m_root + QStringLiteral("/cwd-XXXXXX"));
        QVERIFY(QDir::setCurrent(cwd.path()));

        QCOMPARE(QString::fromUtf8(Run({QStringLiteral("where")}, env).out.trimmed()), folder);
        if (write) {
            const Result run = Run({QStringLiteral("save-name"), Hex(QStringLiteral("here"))}, env);
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(FromHex(Run({QStringLiteral("restore-name")}, env).out), QStringLiteral("here"));
            const auto mode = [](const QString &path) {
                struct stat info = {};
                return ::lstat(Native(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
            };
            QCOMPARE(mode(folder), 0700);
            QCOMPARE(mode(QFileInfo(folder).path()), 0700);
            QCOMPARE(mode(folder + u'/' + StoreFileName(AppName())), 0600);
            QCOMPARE(mode(folder + u'/' + StoreLockFileName), 0600);
        }
        QVERIFY2(QDir(cwd.path()).isEmpty(), "a relative value was used");
        QVERIFY(QDir::setCurrent(m_root));
    }

    // A folder of markers whose listing fails (EIO, as a network folder's may)
    // cannot tell how many copies run: no number is shown, rather than a 1
    // that another copy shows too, and one line says why. No count is stored.
    void unlistedMarkers_noNumber()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SLOW_DISK));
        env.insert(QStringLiteral("TALLYVEX_FAIL_LISTING"), MarkerFolderName);
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QLatin1String(asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        QVERIFY(WriteSetting(InstancesSection, EntryKey, QStringLiteral("7")));

        const Result run = Run({QStringLiteral("hold")}, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("0\nleft 7\n"));
        const QStringList lines = Lines(run.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(Running() + QStringLiteral(": cannot list the running copies (") +
                                   QString::fromLocal8Bit(::strerror(EIO)) + QStringLiteral("); its number is not shown")),
                 qPrintable(lines[0]));
    }

    // A config home whose name is not UTF-8 (a home made under an older locale)
    // is the one used, byte for byte, and so is a settings file behind a link
    // whose name is not: no folder of another name is made beside it.
    void undecodableNames_usedAsTheyAre()
    {
        QTemporaryDir container(m_root + QStringLiteral("/latin1-XXXXXX"));
        // QDir would not find names it cannot decode to remove them.
        auto remove = qScopeGuard([&] { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), container.path()}); });
        const QByteArray config = Native(container.path()) + "/caf\xe9";
        const QByteArray store = config + "/Tallyvex";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLYVEX_TEST_BASE"), container.path());
        // The environment of a QProcess is text: the byte is made by the shell.
        const QStringList prefix{QStringLiteral("sh"), QStringLiteral("-c"),
                                 QStringLiteral("XDG_CONFIG_HOME=\"$TALLYVEX_TEST_BASE/$(printf 'caf\\351')\" "
                                                "exec \"$0\" \"$@\"")};
        const auto run = [&](const QStringList &args) { return Run(args, env, QStringLiteral(STORE_CLIENT), prefix); };
        const auto entries = [](const QByteArray &folder) {
            QByteArrayList names;
            DIR *dir = ::opendir(folder.constData());
            while (const dirent *entry = dir ? ::readdir(dir) : nullptr)
                if (entry->d_name[0] != '.')
                    names.append(entry->d_name);
            if (dir)
                ::closedir(dir);
            return names;
        };

        const Result held = run({QStringLiteral("hold")});
        QCOMPARE(held.out, QByteArray("1\nleft 0\n"));
        QCOMPARE(held.err, QByteArray());
        QCOMPARE(run({QStringLiteral("save-name"), Hex(QStringLiteral("here"))}).out.trimmed(), QByteArray("ok"));
        QCOMPARE(FromHex(run({QStringLiteral("restore-name")}).out), QStringLiteral("here"));
        QCOMPARE(entries(Native(container.path())), QByteArrayList{"caf\xe9"});
        struct stat info = {};
        QVERIFY(::lstat(store + "/Tallyvex.conf", &info) == 0 && S_ISREG(info.st_mode));

        const QByteArray target = config + "/dotfiles/t\xe9.ini";
        QVERIFY(::mkdir(config + "/dotfiles", 0700) == 0);
        QVERIFY(::rename(store + "/Tallyvex.conf", target) == 0);
        QVERIFY(::symlink("../dotfiles/t\xe9.ini", store + "/Tallyvex.conf") == 0);
        const Result saved = run({QStringLiteral("save-name"), Hex(QStringLiteral("through the link"))});
        QCOMPARE(saved.err, QByteArray());
        QCOMPARE(FromHex(run({QStringLiteral("restore-name")}).out), QStringLiteral("through the link"));
        QVERIFY(::lstat(store + "/Tallyvex.conf", &info) == 0 && S_ISLNK(info.st_mode));
        QCOMPARE(entries(config + "/dotfiles"), QByteArrayList{"t\xe9.ini"});
        QCOMPARE(entries(Native(container.path())), QByteArrayList{"caf\xe9"});
    }

    // With no XDG_CONFIG_HOME, no HOME and no entry in the password database, no folder is
    // known: a root process would otherwise make one under /.
    void noHomeKnown_noFolder()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv to run as a user the password database does not know");
        uid_t unknown = 54321;
        while (::getpwuid(unknown))
            ++unknown;
        const QString id = QString::number(unknown);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("HOME"));
        const Result run = Run({QStringLiteral("where")}, env, QStringLiteral(STORE_CLIENT),
                               {QStringLiteral("setpriv"), QStringLiteral("--reuid=") + id,
                                QStringLiteral("--regid=") + id, QStringLiteral("--clear-groups")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("\n"));
    }

    // The markers belong to the count: reading or saving the event name
    // never opens one, nor even lists the folder. A start does, which
    // shows the watch sees what it should.
    void nameOperations_openNoMarker_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("opensMarkers");
        QTest::newRow("restore the name") << QStringList{QStringLiteral("restore-name")} << false;
        QTest::newRow("read the name") << QStringList{QStringLiteral("read"), Hex(EventNameSection), Hex(EntryKey)}
                                       << false;
        QTest::newRow("save a name") << QStringList{QStringLiteral("save-name"), Hex(QStringLiteral("x"))} << false;
        QTest::newRow("clear the name") << QStringList{QStringLiteral("save-name"), QString()} << false;
        QTest::newRow("start and close") << QStringList{QStringLiteral("hold")} << true;
    }
    void nameOperations_openNoMarker()
    {
        QFETCH(QStringList, command);
        QFETCH(bool, opensMarkers);
        // A dead copy's marker, so that a settle would have one to open.
        QCOMPARE(Run({QStringLiteral("save-name"), Hex(QStringLiteral("before"))}).out.trimmed(), QByteArray("ok"));
        QVERIFY(QDir().mkpath(Running()));
        MakeFile(Running() + QStringLiteral("/4242-deadbeef"), "1");

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, Native(Running()).constData(), IN_OPEN | IN_ACCESS | IN_MOVE | IN_DELETE) >=
                0);
        const Result run = Run(command);
        QCOMPARE(run.exitCode, 0);
        char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        ::close(watch);
        QCOMPARE(n > 0, opensMarkers);
    }
};

TALLYVEX_TEST_GUILESS_MAIN(TestStoreFolder)
#include "tst_store_folder.moc"
