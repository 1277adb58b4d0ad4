#include "settings/FileLock.h"
#include "settings/LiveCopies.h"
#include "settings/Paths.h"
#include "settings/SettingsFile.h"
#include "settings/Store.h"
#include "tests/settings/Freezer.h"
#include "tests/settings/StoreClient.h"
#include "tests/support/IsolatedStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QSettings>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace settings;
using namespace storeclient;

// Whether a process waits in the kernel for an flock (on the file with that inode, when
// given): its line in the kernel's table of locks is marked "->".
static bool BlockedOnLock(pid_t pid, ino_t inode = 0)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 6 && fields[1] == "->" && fields[5].toInt() == pid &&
            (inode == 0 || fields[6].endsWith(':' + QByteArray::number(quint64(inode)))))
            return true;
    }
    return false;
}

// Whether an flock on the file is held through another open of it, by this process or another.
static bool LockedElsewhere(const QString &file)
{
    const Fd fd(::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC));
    return fd.Valid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0;
}

class TestSettings : public QObject
{
    Q_OBJECT

    static QString File() { return StoreFilePath(AppName()); }

    // Replaces the whole file without taking the store's lock, so call it only while no other copy
    // is saving. A failed QVERIFY in here leaves this helper only: the test is marked failed, but
    // its caller carries on.
    static void WriteRaw(const QByteArray &bytes)
    {
        // init() has just deleted the folder, and opening a file does not create the folder it
        // belongs in.
        QDir().mkpath(StoreDirectory(AppName()));
        QFile file(File());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A missing file and an empty one both come back as no bytes. Tests that need to tell them
    // apart have to look at the folder.
    static QByteArray ReadRaw()
    {
        QFile file(File());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Gives bare file names, not paths, so a caller has to put the store's folder in front before
    // opening one.
    static QStringList DamagedCopies()
    {
        return QDir(StoreDirectory(AppName())).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each of its data rows. It
    // clears the disk only: a registration held by this process outlives it, which is why tests
    // that register also unregister.
    void init() { QDir(StoreDirectory(AppName())).removeRecursively(); }

    void countText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("plain") << 7 << "7";
        QTest::newRow("negative") << -3 << "-3";
        QTest::newRow("largest") << 32767 << "32767";
        QTest::newRow("smallest") << -32768 << "-32768";
    }
    void countText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(QString::number(qint16(count)), text);
    }

    void raiseCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("raised");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("smallest") << -32768 << -32767;
        // Raising stops at the top of the type. Adding one to 32767 and storing it in 16 bits
        // would give -32768, and a full count would turn into a negative one.
        QTest::newRow("largest stays") << 32767 << 32767;
    }
    void raiseCount()
    {
        QFETCH(int, count);
        QFETCH(int, raised);
        QCOMPARE(int(RaiseCount(qint16(count))), raised);
    }

    // Each value goes through the file both ways: written here and read by
    // another process, and written there and read here (which is where a
    // stale per-process cache would show).
    void valueRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Marathon";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("leading and trailing blanks") << "  split time  ";
        QTest::newRow("ini syntax") << "a=b; c # d [e] \\f";
        QTest::newRow("quotes") << "\"quoted\" and 'single'";
        QTest::newRow("comma list") << "one, two,three";
        QTest::newRow("at sign start") << "@Variant(abc)";
        QTest::newRow("tab and escapes") << "tab\there \\n not a newline";
        QTest::newRow("non-ascii") << QString::fromUtf8("Zeitmessung für Ärzte – 計時 🏃");
        QTest::newRow("100 kB") << QString(100 * 1024, u'x');
    }
    void valueRoundTrip()
    {
        QFETCH(QString, value);
        const QString section = EventNameSection, key = EntryKey;
        QVERIFY(WriteSetting(section, key, value));
        QCOMPARE(ReadElsewhere(section, key), value);

        const QString other = value + QStringLiteral("!");
        QVERIFY(WriteElsewhere(section, key, other));
        QCOMPARE(ReadSetting(section, key, QString()), other);
    }

    // A file edited by hand reads as QSettings reads it, and a save keeps
    // the other entries.
    void handEditedFile_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::newRow("a bare list") << QByteArray("1=a, b,c") << "a, b, c";
        QTest::newRow("quotes and escapes") << QByteArray("1=\"  x, y  \" \\x41\\102") << "  x, y  AB";
        QTest::newRow("a doubled @") << QByteArray("1=@@home") << "@home";
        QTest::newRow("an @ alone") << QByteArray("1=@home") << "@home";
        QTest::newRow("blanks around the =") << QByteArray("1 =  x  ") << "x";
    }
    void handEditedFile()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        WriteRaw("; by hand\n[Event%20Name]\n" + line + "\n\n[Other]\nkept=yes\n");
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QStringLiteral("<absent>")), name);
        QVERIFY(WriteSetting(InstancesSection, EntryKey, QStringLiteral("2")));
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QStringLiteral("<absent>")), name);
        QCOMPARE(ReadElsewhere(QStringLiteral("Other"), QStringLiteral("kept")), QStringLiteral("yes"));
    }

    // QSettings reads what we write and we read what it writes, byte for
    // byte the same file: anything that reads the store with Qt still can.
    void sameFileAsQSettings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Marathon";
        QTest::newRow("blanks around") << "  split time  ";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("ini syntax") << "a=b; c # d [e] \\f";
        QTest::newRow("quotes") << "\"quoted\" and 'single'";
        QTest::newRow("comma list") << "one, two,three";
        QTest::newRow("at sign start") << "@Variant(abc)";
        QTest::newRow("at string") << "@String(x)";
        QTest::newRow("control characters") << QStringLiteral("tab\there\nline\x01"
                                                              "a\x1f"
                                                              "9\r\a\b\f\v");
        QTest::newRow("nul, then a hex digit") << QString(reinterpret_cast<const QChar *>(u"a\0b3"), 4);
        QTest::newRow("non-ascii") << QString::fromUtf8(
            "Zeitmessung f\u00fcr \u00c4rzte \u2013 \u8a08\u6642 \U0001F3C3");
        QTest::newRow("delete character") << QStringLiteral("a\x7f"
                                                            "b");
        QTest::newRow("empty") << "";
    }
    void sameFileAsQSettings()
    {
        QFETCH(QString, value);
        const QString qtFile = StoreDirectory(AppName()) + QStringLiteral("/qt.conf");
        QDir().mkpath(StoreDirectory(AppName()));
        {
            QSettings qt(qtFile, QSettings::IniFormat);
            qt.setValue(EventNameSection + u'/' + EntryKey, value);
            qt.setValue(InstancesSection + u'/' + EntryKey, QStringLiteral("2"));
        }
        QFile written(qtFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray qtBytes = written.readAll();

        QVERIFY(WriteSetting(InstancesSection, EntryKey, QStringLiteral("2")));
        QVERIFY(WriteSetting(EventNameSection, EntryKey, value));
        QCOMPARE(ReadRaw(), qtBytes);
        QVERIFY(QFile::remove(File()) && QFile::copy(qtFile, File()));
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QStringLiteral("<absent>")), value);
    }

    void clearedName_leavesNoEntry()
    {
        SaveEventName(QStringLiteral("Lecture"));
        WaitForPendingWork();
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("Lecture"));
        SaveEventName(QString());
        WaitForPendingWork();
        QCOMPARE(ReadElsewhere(EventNameSection, EntryKey), QStringLiteral("<absent>"));
        QVERIFY2(!ReadRaw().contains("Test") && !ReadRaw().contains("Event"), ReadRaw().constData());
    }

    // Every save replaces the file, so its inode tells whether one was made:
    // a change that leaves every entry as it is makes none.
    void unchangedEntries_saveNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("saves");
        QTest::newRow("the same name") << "Lecture" << false;
        QTest::newRow("another name") << "Seminar" << true;
        QTest::newRow("a name differing in a blank") << "Lecture " << true;
        QTest::newRow("cleared") << "" << true;
    }
    void unchangedEntries_saveNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, saves);
        const auto inode = [] {
            struct stat info = {};
            return ::stat(QFile::encodeName(File()).constData(), &info) == 0 ? qulonglong(info.st_ino) : 0ULL;
        };
        const auto save = [](const QString &text) {
            SaveEventName(text);
            WaitForPendingWork();
        };
        save(QStringLiteral("Lecture"));
        const auto before = inode();
        save(name);
        QCOMPARE(inode() != before, saves);
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), name);
        // Clearing a name that is not there leaves the file as it is.
        save(QString());
        const auto cleared = inode();
        save(QString());
        QCOMPARE(inode(), cleared);
        QCOMPARE(ReadElsewhere(EventNameSection, EntryKey), QStringLiteral("<absent>"));
    }

    // Whatever the stored count says (left high by copies killed long ago,
    // set by hand), the count comes from the copies alive: a start numbers
    // itself by them and stores them, and its close stores them without it.
    void instanceCount_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("left high by killed copies") << "2";
        QTest::newRow("negative set by hand") << "-3";
        QTest::newRow("not a number") << "abc";
        QTest::newRow("largest") << "32767";
        QTest::newRow("out of range") << "99999";
    }
    void instanceCount()
    {
        QFETCH(QString, stored);
        const QString section = InstancesSection, key = EntryKey;
        if (!stored.isNull())
            QVERIFY(WriteElsewhere(section, key, stored));
        QCOMPARE(int(AwaitInstanceNumber()), 1);
        WaitForPendingWork();
        QCOMPARE(ReadElsewhere(section, key), QStringLiteral("1"));
        // Another copy started meanwhile counts this one, and its close
        // leaves this one counted.
        QCOMPARE(Run({QStringLiteral("hold")}).out, QByteArray("2\nleft 1\n"));
        UnregisterInstance();
        WaitForPendingWork();
        QCOMPARE(ReadElsewhere(section, key), QStringLiteral("0"));
    }

    // A program this copy starts inherits neither its marker nor a lock
    // file: a marker held by a child would keep this copy counted after
    // it has gone.
    void descriptors_notInherited()
    {
        AwaitInstanceNumber();
        WaitForPendingWork();
        QProcess child;
        child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")});
        QVERIFY(child.waitForFinished(10000));
        const QByteArray open = child.readAllStandardOutput();
        QVERIFY2(!open.contains('/' + MarkerFolderName.toUtf8() + '/') && !open.contains(".flock"), open.constData());
        QVERIFY(QDir(StoreDirectory(AppName()) + u'/' + MarkerFolderName).count() > 2);
        UnregisterInstance();
        WaitForPendingWork();
    }

    void closeAtZero_staysZero()
    {
        AwaitInstanceNumber();
        WaitForPendingWork();
        QVERIFY(WriteSetting(InstancesSection, EntryKey, std::nullopt));
        UnregisterInstance();
        WaitForPendingWork();
        QCOMPARE(ReadElsewhere(InstancesSection, EntryKey), QStringLiteral("0"));
    }

    // The names a count opens, side by side with the regular expression
    // the check stands in for.
    void markerNames_data()
    {
        // "marker" is the answer wanted from IsMarkerName, and "sameAsPattern" says whether the
        // regular expression is expected to agree with it. The two are separate because the last
        // row differs on purpose.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("sameAsPattern");
        QTest::newRow("a marker") << QStringLiteral("12345-0123abcd") << true << true;
        QTest::newRow("an earlier version's temporary name") << QStringLiteral("1-00000000.new") << true << true;
        QTest::newRow("twice temporary") << QStringLiteral("12-0123abcd.new.new") << false << true;
        QTest::newRow("no pid") << QStringLiteral("-0123abcd") << false << true;
        QTest::newRow("seven hex digits") << QStringLiteral("12-0123abc") << false << true;
        QTest::newRow("nine hex digits") << QStringLiteral("12-0123abcde") << false << true;
        QTest::newRow("capital hex digits") << QStringLiteral("12-0123ABCD") << false << true;
        QTest::newRow("a letter in the pid") << QStringLiteral("1x-0123abcd") << false << true;
        QTest::newRow("no dash") << QStringLiteral("12_0123abcd") << false << true;
        QTest::newRow("two dashes") << QStringLiteral("1-2-0123abcd") << false << true;
        QTest::newRow("another suffix") << QStringLiteral("12-0123abcd.old") << false << true;
        // These count as digits in Unicode, so a check built on QChar::isDigit would accept them.
        // Only 0 to 9 may pass.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662-0123abcd") << false << true;
        QTest::newRow("a path") << QStringLiteral("../12-0123abcd") << false << true;
        QTest::newRow("empty") << QString() << false << true;
        // "$" matches before a final newline too: the pattern let this in.
        QTest::newRow("a newline after it") << QStringLiteral("12-0123abcd\n") << false << false;
    }
    void markerNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, marker);
        QFETCH(bool, sameAsPattern);
        QCOMPARE(IsMarkerName(name), marker);
        const QRegularExpression pattern(QStringLiteral("^[0-9]+-[0-9a-f]{8}(\\.new)?$"));
        // Compares the agreement, not the match itself. For the name with a newline the pattern
        // matches while marker is false, so the left side is false, as the row says. For
        // "12-0123abc" neither accepts the name, so the left side is true.
        QCOMPARE(pattern.match(name).hasMatch() == marker, sameAsPattern);
    }

    // A count that runs between a marker's creation and its lock finds it
    // unlocked and takes it for a dead copy's. The copy must notice and
    // make another, or it would hold a lock no count can see.
    void markerFoundUnlocked_anotherIsMade_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a count removes it and lets go") << QStringLiteral("count");
        QTest::newRow("a count removes it and still holds it") << QStringLiteral("hold");
        QTest::newRow("its name given to another file") << QStringLiteral("replace");
    }

    void markerFoundUnlocked_anotherIsMade()
    {
        QFETCH(QString, meanwhile);
        const QString folder = StoreDirectory(AppName()) + u'/' + MarkerFolderName;
        std::optional<Fd> held;
        int made = 0;
        LiveCopies copy;
        copy.SetAfterCreate([&](const QString &name) {
            if (made++ > 0)
                return;
            const QByteArray path = QFile::encodeName(folder + u'/' + name);
            if (meanwhile == QStringLiteral("count")) {
                LiveCopies().Count();
            } else if (meanwhile == QStringLiteral("hold")) {
                // Where a count stands while it removes a marker.
                held.emplace(::open(path.constData(), O_RDONLY | O_CLOEXEC));
                QVERIFY(held->Valid() && ::flock(held->Get(), LOCK_SH | LOCK_NB) == 0);
                QVERIFY(::unlink(path.constData()) == 0);
            } else {
                const QByteArray aside = QFile::encodeName(folder + QStringLiteral("/1-00000000"));
                QVERIFY(::link(path.constData(), aside.constData()) == 0);
                QVERIFY(::unlink(path.constData()) == 0);
                QFile planted(QFile::decodeName(path));
                QVERIFY(planted.open(QIODevice::WriteOnly));
            }
        });
        FileLock countLock(CountLockFileName);
        QCOMPARE(copy.Join(countLock), std::optional<qint16>(1));
        held.reset();
        QCOMPARE(made, 2);

        // Another copy sees it counted; whatever was left on the way is
        // a dead copy's to that count, and goes.
        QCOMPARE(LiveCopies().Count(), 1);
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        const Fd marker(::open(QFile::encodeName(folder + u'/' + left.first()).constData(), O_RDONLY | O_CLOEXEC));
        QVERIFY(marker.Valid());
        QCOMPARE(::flock(marker.Get(), LOCK_SH | LOCK_NB), -1);

        copy.Leave();
        QCOMPARE(LiveCopies().Count(), 0);
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // A count counts the markers held with a number, an earlier version's temporary marker
    // never, and removes the markers nobody holds; a name not a marker's is left alone.
    void countOfMarkers()
    {
        const QString folder = StoreDirectory(AppName()) + u'/' + MarkerFolderName;
        QVERIFY(QDir().mkpath(folder));
        std::vector<std::unique_ptr<Fd>> held;
        const auto plant = [&](const char *name, bool hold) {
            const QByteArray path = QFile::encodeName(folder + u'/' + QLatin1String(name));
            auto fd = std::make_unique<Fd>(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            QVERIFY(fd->Valid() && ::write(fd->Get(), "1", 1) == 1);
            if (hold) {
                QVERIFY(::flock(fd->Get(), LOCK_EX | LOCK_NB) == 0);
                held.push_back(std::move(fd));
            }
        };
        plant("12-0123abcd", true);
        plant("13-0123abcd.new", true);
        plant("14-0123abcd", false);
        plant("notes", false);
        plant("15-0123ABCD", false);
        QCOMPARE(LiveCopies().Count(), 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("12-0123abcd"), QStringLiteral("13-0123abcd.new"),
                              QStringLiteral("15-0123ABCD"), QStringLiteral("notes")}));
    }

    void wellFormedIni_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("as Qt writes it") << QByteArray("[Event%20Name]\n1=\"  x  \"\n\n[Instances]\n1=2\n") << true;
        QTest::newRow("comments and crlf") << QByteArray("; c\r\n# d\r\n[a]\r\nk=v\r\n") << true;
        QTest::newRow("utf-8 value") << QByteArray("[a]\nk=f\xc3\xbcr\n") << true;
        QTest::newRow("zeros") << QByteArray(64, '\0') << false;
        QTest::newRow("cut in a header") << QByteArray("[Instances]\n1=2\n[Event%2") << false;
        QTest::newRow("line without equals") << QByteArray("[a]\ngarbage\n") << false;
        QTest::newRow("invalid utf-8") << QByteArray("[a]\nk=\xff\xfe\n") << false;
        QTest::newRow("utf-8 cut at the end") << QByteArray("[a]\nk=f\xc3") << false;
        QTest::newRow("control character") << QByteArray("[a]\nk=\x07\n") << false;
        // Values QSettings would hand to QDataStream, however they are
        // spelled, and values that only look like them.
        QTest::newRow("a variant") << QByteArray("[a]\nk=@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)\n") << false;
        QTest::newRow("a date") << QByteArray("[a]\nk=@DateTime(x)\n") << false;
        QTest::newRow("a variant, quoted") << QByteArray("[a]\nk=\"@Variant(x)\"\n") << false;
        QTest::newRow("a variant after blanks and a quote")
            << QByteArray("[a]\nk=  \"\"  @Variant(x)\n") << false;
        QTest::newRow("a variant in a list") << QByteArray("[a]\nk=x, @Variant(x)\n") << false;
        QTest::newRow("a variant's @ escaped in hex") << QByteArray("[a]\nk=\\x40Variant(x)\n") << false;
        QTest::newRow("a variant's @ escaped in octal") << QByteArray("[a]\nk=\\100Variant(x)\n") << false;
        QTest::newRow("a variant's name escaped") << QByteArray("[a]\nk=@\\x56\\x61riant(x)\n") << false;
        QTest::newRow("a variant's name split by quotes") << QByteArray("[a]\nk=@\"Var\"iant(x)\n") << false;
        QTest::newRow("an escape that gives nothing, then a variant")
            << QByteArray("[a]\nk=\\z@Variant(x)\n") << false;
        QTest::newRow("a string that begins with @, as Qt writes it")
            << QByteArray("[a]\nk=@@Variant(x)\n") << true;
        QTest::newRow("a string with @ in it") << QByteArray("[a]\nk=bob@work, \"x,@Variant(y)\"\n") << true;
        QTest::newRow("a quoted blank before the @") << QByteArray("[a]\nk=\" @Variant(x)\"\n") << true;
        QTest::newRow("a hex escape past @") << QByteArray("[a]\nk=\\x400Variant(x)\n") << true;
        QTest::newRow("a string with a nul, as Qt writes it")
            << QByteArray("[a]\nk=@String(a\\0b)\n") << true;
        QTest::newRow("a string of @ and a tab, as Qt writes it") << QByteArray("[a]\nk=@@\\tx, y\n") << true;
        QTest::newRow("a plain string, then a variant in a list")
            << QByteArray("[a]\nk=@@x, @Variant(y)\n") << false;
    }
    void wellFormedIni()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wellFormed);
        QCOMPARE(IniText::Parse(bytes).has_value(), wellFormed);
    }

    // A damaged file reads as the defaults. The first copy to meet it, reading
    // or starting, sets it aside beside itself and starts afresh; the whole
    // run says so in one line that names where the old file went.
    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("countAfter");
        QByteArray random(4096, '\0');
        for (int i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + 13) * 31 % 251);
        const QStringList hold{QStringLiteral("hold")};
        const QStringList read{QStringLiteral("read"), Hex(InstancesSection), Hex(EntryKey)};
        QTest::newRow("random bytes, started") << random << hold << QByteArray("1\nleft 0\n") << "0";
        QTest::newRow("zeros, started") << QByteArray(1000, '\0') << hold << QByteArray("1\nleft 0\n") << "0";
        QTest::newRow("cut in half, started")
            << QByteArray("[Instances]\n1=3\n[Event%20Na") << hold << QByteArray("1\nleft 0\n") << "0";
        // Well-formed, but so large that reading it would slow every start.
        const QByteArray large = "[Event%20Name]\n1=" + QByteArray(FileCap, 'x') + '\n';
        QTest::newRow("larger than the limit, started") << large << hold << QByteArray("1\nleft 0\n") << "0";
        QTest::newRow("cut in half, read")
            << QByteArray("[Instances]\n1=3\n[Event%20Na") << read << QByteArray("-\n") << "<absent>";
        // Read through QDataStream, these eight bytes ask for a list of
        // 1.9 billion entries, 46 GB at once; the sanitizers' build ends
        // there.
        QTest::newRow("a variant that would take the memory, read")
            << QByteArray("[Instances]\n1=3\n[Event%20Name]\n1=@Variant(\\x0\\x0\\x0\\x31\\x73\\x8f\\x46\\x47)\n") << read
            << QByteArray("-\n") << "<absent>";
    }
    void damagedFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, command);
        QFETCH(QByteArray, out);
        QFETCH(QString, countAfter);
        WriteRaw(bytes);

        const Result run = Run(command);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
        const QStringList copies = DamagedCopies();
        QCOMPARE(copies.size(), 1);
        const QString copyPath = StoreDirectory(AppName()) + u'/' + copies[0];
        const QStringList lines = QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(File()) && lines[0].contains(QStringLiteral("damaged")) &&
                     lines[0].contains(copyPath),
                 qPrintable(lines[0]));

        QFile copy(copyPath);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
        QVERIFY(IniText::Parse(ReadRaw()).has_value());
        QCOMPARE(ReadElsewhere(InstancesSection, EntryKey), countAfter);
        // Met again, nothing more is set aside and nothing more is said.
        const Result again = Run({QStringLiteral("hold")});
        QCOMPARE(again.err, QByteArray());
        QCOMPARE(DamagedCopies().size(), 1);
    }

    // No lock, no write: a change waits for the copy that holds the lock
    // however long it keeps it, working, stopped or frozen, and is made
    // once the lock comes. The waiter is seen blocked in the kernel's table
    // of locks, so nothing here rests on timing.
    void heldLock_changeWaitsForIt_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("working holder") << "running";
        QTest::newRow("stopped holder") << "SIGSTOP";
        QTest::newRow("frozen holder, cgroup v1 freezer") << "freezer";
        QTest::newRow("frozen holder, cgroup v2") << "cgroup2";
    }
    void heldLock_changeWaitsForIt()
    {
        QFETCH(QString, holder);
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("before")));
        std::unique_ptr<Freezer> freezer;
        if (holder != QStringLiteral("running") && holder != QStringLiteral("SIGSTOP")) {
            QString why;
            freezer = Freezer::Make(holder, &why);
            if (!freezer)
                QSKIP(qPrintable(why));
        }
        QProcess lockHolder;
        lockHolder.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold-lock"), QStringLiteral("-")});
        QVERIFY(lockHolder.waitForReadyRead(10000));
        QCOMPARE(lockHolder.readLine().trimmed(), QByteArray("locked"));
        const pid_t pid = pid_t(lockHolder.processId());
        if (holder == QStringLiteral("SIGSTOP"))
            ::kill(pid, SIGSTOP);
        else if (freezer)
            QVERIFY(freezer->Freeze(pid));

        QProcess writer;
        writer.start(QStringLiteral(STORE_CLIENT),
                     {QStringLiteral("write"), Hex(EventNameSection), Hex(EntryKey), Hex(QStringLiteral("after"))});
        QVERIFY(writer.waitForStarted());
        QVERIFY2(QTest::qWaitFor([&] { return BlockedOnLock(pid_t(writer.processId())); }, 20000),
                 "the writer never waited for the lock");
        QCOMPARE(writer.state(), QProcess::Running);
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("before"));

        if (holder == QStringLiteral("SIGSTOP"))
            ::kill(pid, SIGCONT);
        else if (freezer)
            QVERIFY(freezer->Thaw());
        lockHolder.write("\n");
        QVERIFY(lockHolder.waitForFinished(10000));
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("ok"));
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("after"));
    }

    // At the close, waiting for another copy's lock is no call on the folder that has not
    // come back: a holder stopped for far longer than the dead-folder limit is waited
    // for, and the save is made once it lets go.
    void stoppedLockHolder_closeWaitsPastTheLimit()
    {
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("before")));
        QProcess holder;
        holder.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold-lock"), QStringLiteral("-")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        const pid_t holderPid = pid_t(holder.processId());
        auto release = qScopeGuard([&] {
            ::kill(holderPid, SIGCONT);
            holder.write("\n");
            holder.closeWriteChannel();
            holder.waitForFinished(10000);
        });
        ::kill(holderPid, SIGSTOP);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLYVEX_DEAD_STORE_MS"), QStringLiteral("300"));
        QProcess waits;
        waits.setProcessEnvironment(env);
        waits.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("finish-save"), Hex(QStringLiteral("after"))});
        QVERIFY(waits.waitForReadyRead(10000));
        QCOMPARE(waits.readLine().trimmed(), QByteArray("finishing"));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return waits.state() != QProcess::Running || BlockedOnLock(pid_t(waits.processId())); }, 20000),
            "the closing copy never waited for the lock");
        // Far past the limit, counted by the closing copy's own clock.
        QTest::qWait(1500);
        QVERIFY2(waits.state() == QProcess::Running, waits.readAllStandardError().constData());
        release.dismiss();
        ::kill(holderPid, SIGCONT);
        holder.write("\n");
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(waits.waitForFinished(20000));
        QCOMPARE(waits.readAllStandardError(), QByteArray());
        QCOMPARE(waits.exitCode(), 0);
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("after"));
    }

    // Told to end once its close has begun, a copy ends at once: one line names what is
    // still to be saved, each thing once and the name by the newest asked for. Told so
    // while its window is open, or once all is saved, it goes on as if it had not been.
    void toldToEnd_namesWhatWasNotSaved_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("lockHeld");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("unsaved"); // empty when all is saved
        QTest::addColumn<bool>("onBtrfs"); // whose /proc/locks names files by another device than stat
        const QString count = QStringLiteral("the count of running copies, ");
        QTest::newRow("while open, its start waiting for the lock")
            << "open" << true << QStringList{QStringLiteral("saved")} << QString() << false;
        QTest::newRow("once all is saved") << "saved" << false << QStringList{QStringLiteral("saved")} << QString() << false;
        QTest::newRow("a name waits") << "closing" << true << QStringList{QStringLiteral("a")}
                                      << count + QStringLiteral("the event name \"a\"") << false;
        QTest::newRow("a later name replaces an earlier one")
            << "closing" << true << QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << count + QStringLiteral("the event name \"b\"") << false;
        QTest::newRow("a name of two lines and an escape")
            << "closing" << true << QStringList{QStringLiteral("two\r\nlines\x1b[2J")}
            << count + QStringLiteral("the event name \"two  lines [2J\"") << false;
        QTest::newRow("a long name, cut between characters")
            << "closing" << true << QStringList{QString(59, u'x') + QStringLiteral("\U0001F600")}
            << count + QStringLiteral("the event name \"%1\"").arg(QString(59, u'x')) << false;
        QTest::newRow("cleared after a name") << "closing" << true << QStringList{QStringLiteral("a"), QString()}
                                              << count + QStringLiteral("the cleared event name") << false;
        QTest::newRow("a name waits, the folder on btrfs")
            << "closing" << true << QStringList{QStringLiteral("a")} << count + QStringLiteral("the event name \"a\"")
            << true;
        // Its own store thread waits for its own hold: no other copy is named.
        QTest::newRow("the lock held by itself") << "held" << false << QStringList{QStringLiteral("a")}
                                                 << count + QStringLiteral("the event name \"a\"") << false;
    }
    void toldToEnd_namesWhatWasNotSaved()
    {
        QFETCH(QString, when);
        QFETCH(bool, lockHeld);
        QFETCH(QStringList, names);
        QFETCH(QString, unsaved);
        QFETCH(bool, onBtrfs);
        const QString store = StoreDirectory(AppName());
        QTemporaryDir images;
        auto unmount = qScopeGuard([&] {
            if (onBtrfs)
                ::umount2(QFile::encodeName(store).constData(), MNT_DETACH);
        });
        if (onBtrfs) {
            const auto run = [](const QString &program, const QStringList &args) {
                QProcess process;
                process.start(program, args);
                return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
            };
            const QString image = images.filePath(QStringLiteral("btrfs.img"));
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(256 * 1024 * 1024));
            file.close();
            if (!run(QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), image}))
                QSKIP("mkfs.btrfs (btrfs-progs) is needed");
            QVERIFY(QDir().mkpath(store));
            if (!run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, store}))
                QSKIP("cannot mount a btrfs image here");
        }
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("before")));
        QProcess holder;
        const auto release = [&] {
            if (holder.state() == QProcess::NotRunning)
                return;
            holder.write("\n");
            holder.closeWriteChannel();
            holder.waitForFinished(10000);
        };
        auto cleanUp = qScopeGuard(release);
        if (lockHeld) {
            holder.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold-lock"), QStringLiteral("-")});
            QVERIFY(holder.waitForReadyRead(10000));
            QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        }
        const qint64 holderPid = holder.processId();
        QStringList command{QStringLiteral("told-to-end"), when};
        for (const QString &name : names)
            command.append(Hex(name));
        QProcess copy;
        copy.start(QStringLiteral(STORE_CLIENT), command);
        QVERIFY(copy.waitForReadyRead(20000));
        QCOMPARE(copy.readLine().trimmed(), QByteArray("ready"));
        // Told only once its start or its close waits in the kernel for the lock.
        if (lockHeld)
            QVERIFY2(QTest::qWaitFor([&] { return BlockedOnLock(pid_t(copy.processId())); }, 20000),
                     "the copy never waited for the lock");
        copy.write("\n");
        if (when == QStringLiteral("open")) {
            QVERIFY(copy.waitForReadyRead(20000));
            QCOMPARE(copy.readLine().trimmed(), QByteArray("told"));
            release();
        }
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished(20000));
        const QStringList lines = QString::fromUtf8(copy.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        if (unsaved.isEmpty()) {
            QCOMPARE(lines, QStringList());
            QCOMPARE(copy.exitCode(), 0);
            QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), names.last());
            return;
        }
        QCOMPARE(copy.exitCode(), 1);
        QCOMPARE(lines.size(), 1);
        const QString holding = lockHeld ? QStringLiteral("copy %1 holds the settings lock").arg(holderPid)
                                         : QStringLiteral("its saves were under way");
        const QString said = QStringLiteral("told to end (SIGTERM) while %1: not saved: %2").arg(holding, unsaved);
        QVERIFY2(lines[0].endsWith(said), qPrintable(lines[0]));
        release();
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("before"));
    }

    // A close leaves the count at once, even while the stored count waits for a lock another
    // copy keeps: a copy started meanwhile does not count it.
    void closeWhileLockHeld_leavesTheCountAtOnce()
    {
        QProcess holder;
        holder.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold-lock"), QStringLiteral("-")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        QProcess closing;
        closing.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("close")});
        auto cleanUp = qScopeGuard([&] {
            for (QProcess *process : {&closing, &holder}) {
                process->write("\n");
                process->closeWriteChannel();
                process->waitForFinished(10000);
            }
        });
        QVERIFY(closing.waitForReadyRead(20000));
        QCOMPARE(closing.readLine().trimmed(), QByteArray("closed"));
        const QString marker = QString::number(closing.processId()) + u'-';
        const QDir running(StoreDirectory(AppName()) + u'/' + MarkerFolderName);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QStringList names = running.entryList(QDir::Files);
                         return std::none_of(names.begin(), names.end(),
                                             [&](const QString &name) { return name.startsWith(marker); });
                     },
                     20000),
                 "the closed copy is still counted");
        QCOMPARE(LiveCopies().Count(), 0);
    }

    // A store folder that is there but cannot be opened at the start leaves the stored name
    // unknown: a close with the box empty does not clear it once the folder is back.
    void folderUnopenedAtStart_nameNeverCleared()
    {
        UnregisterInstance();
        WaitForPendingWork();
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("kept")));
        const QString folder = StoreDirectory(AppName());
        const QString away = folder + QStringLiteral(".away");
        QVERIFY(QDir().rename(folder, away));
        auto back = qScopeGuard([&] {
            QFile::remove(folder);
            QDir().rename(away, folder);
        });
        QFile inTheWay(folder);
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();
        BeginStartup();
        WaitForPendingWork();
        QCOMPARE(RestoreEventName(), QString());
        back.dismiss();
        QVERIFY(QFile::remove(folder) && QDir().rename(away, folder));
        SaveEventName(QString());
        WaitForPendingWork();
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("kept"));
        UnregisterInstance();
        WaitForPendingWork();
    }

    // A copy that started while its folder could not be used at all (a home not yet
    // mounted) saves once it can: its locks are opened again, not given up for good.
    void folderUsableLater_nameSaved()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString config = home.filePath(QStringLiteral("config"));
        const QString store = config + QStringLiteral("/Tallyvex");
        QVERIFY(QDir().mkpath(config));
        QFile inTheWay(store);
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        QProcess copy;
        copy.setProcessEnvironment(env);
        copy.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("restore-then-save"), Hex(QStringLiteral("typed"))});
        QVERIFY(copy.waitForReadyRead(20000));
        QCOMPARE(FromHex(copy.readLine()), QString());
        QVERIFY(QFile::remove(store) && QDir().mkpath(store));
        copy.write("\n");
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished(20000));
        QCOMPARE(copy.readAllStandardOutput().trimmed(), QByteArray("ok"));
        QFile now(store + u'/' + StoreFileName(AppName()));
        QVERIFY2(now.open(QIODevice::ReadOnly), "nothing was saved once the folder could be used");
        const std::optional<IniText> text = IniText::Parse(now.readAll());
        QVERIFY(text);
        QCOMPARE(text->Value(EventNameSection, EntryKey), std::optional(QStringLiteral("typed")));
    }

    // A write that fails part of the way (a file size limit, a file system
    // that is really full) changes nothing: the old entries stay byte for
    // byte, the call fails, and one line says why.
    void partialWrite_changesNothing_data()
    {
        QTest::addColumn<qint64>("limit"); // RLIMIT_FSIZE, or 0
        QTest::addColumn<int>("freePages"); // on a full tmpfs, or -1 for none
        QTest::addColumn<int>("error");
        QTest::newRow("size limit: nothing can be written") << qint64(1) << -1 << EFBIG;
        QTest::newRow("size limit: cut inside the new name") << qint64(600) << -1 << EFBIG;
        QTest::newRow("full disk: nothing can be written") << qint64(0) << 0 << ENOSPC;
        QTest::newRow("full disk: cut inside the new name") << qint64(0) << 1 << ENOSPC;
    }
    void partialWrite_changesNothing()
    {
        QFETCH(qint64, limit);
        QFETCH(int, freePages);
        QFETCH(int, error);
        const QByteArray folder = QFile::encodeName(StoreDirectory(AppName()));
        auto unmount = qScopeGuard([&] {
            if (freePages >= 0)
                ::umount2(folder.constData(), MNT_DETACH);
        });
        if (freePages >= 0) {
            QVERIFY(QDir().mkpath(StoreDirectory(AppName())));
            if (::mount("tallyvex-test", folder.constData(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
                const QByteArray why = "cannot mount a small tmpfs here: " + QByteArray(strerror(errno));
                freePages = -1;
                QSKIP(why.constData());
            }
        }
        QVERIFY(WriteSetting(InstancesSection, EntryKey, QStringLiteral("3")));
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("old name")));
        const QByteArray before = ReadRaw();
        if (freePages >= 0) {
            // Every page taken, then the ones asked for given back.
            QFile filler(StoreDirectory(AppName()) + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray page(4096, 'x');
            qint64 size = 0;
            while (::write(filler.handle(), page.constData(), page.size()) == page.size())
                size += page.size();
            QCOMPARE(errno, ENOSPC);
            QVERIFY(filler.resize(qMax<qint64>(0, size - freePages * page.size())));
        }
        QProcess writer;
        writer.setChildProcessModifier([limit] {
            if (limit == 0)
                return;
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
        writer.start(QStringLiteral(STORE_CLIENT),
                     {QStringLiteral("write"), Hex(EventNameSection), Hex(EntryKey), QStringLiteral("-")});
        writer.write(Hex(QString(3 * 4096, u'n')).toLatin1() + '\n');
        writer.closeWriteChannel();
        QVERIFY(writer.waitForFinished(20000));
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("failed"));
        const QStringList lines = QString::fromUtf8(writer.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QString::fromLocal8Bit(strerror(error))), qPrintable(lines[0]));
        QCOMPARE(ReadRaw(), before);
        QCOMPARE(QDir(StoreDirectory(AppName())).entryList({QStringLiteral("*.new-*")}, QDir::Files), QStringList());
    }

    // A copy killed mid-save leaves its temporary file; the next save, under
    // the lock, takes it away, but nothing planted under such a name.
    void killedSave_leftoverGoesWithNextSave()
    {
        QVERIFY(WriteSetting(InstancesSection, EntryKey, QStringLiteral("1")));
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString victim = outside.filePath(QStringLiteral("victim"));
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::WriteOnly));
        victimFile.write("keep me");
        victimFile.close();
        const QString dir = StoreDirectory(AppName()) + u'/';
        const QString stem = StoreFileName(AppName()) + QStringLiteral(".new-");
        QFile leftover(dir + stem + QStringLiteral("4194301"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("[Instances]\n1=");
        leftover.close();
        QVERIFY(QFile::link(victim, dir + stem + QStringLiteral("4194302")));
        QVERIFY(QDir().mkdir(dir + stem + QStringLiteral("4194303")));
        QFile notOurs(dir + stem + QStringLiteral("x1"));
        QVERIFY(notOurs.open(QIODevice::WriteOnly));
        notOurs.close();
        QFile noPid(dir + stem);
        QVERIFY(noPid.open(QIODevice::WriteOnly));
        noPid.close();

        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("next")));

        QVERIFY(!QFileInfo::exists(dir + stem + QStringLiteral("4194301")));
        QVERIFY(QFileInfo(dir + stem + QStringLiteral("4194302")).isSymLink());
        QVERIFY(QFileInfo(dir + stem + QStringLiteral("4194303")).isDir());
        QVERIFY(QFileInfo::exists(dir + stem + QStringLiteral("x1")));
        QVERIFY(QFileInfo::exists(dir + stem));
        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        QCOMPARE(victimFile.readAll(), QByteArray("keep me"));
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("next"));
    }

    // The newest-ask rule on a lock file's bytes: within one boot a save asked for before
    // the stamp is older; a stamp of another boot, or one that cannot be read, never is.
    void newestAsk_stamp_data()
    {
        QTest::addColumn<QByteArray>("stamp");
        QTest::addColumn<quint64>("asked");
        QTest::addColumn<bool>("older");
        QTest::addColumn<QByteArray>("bootId"); // of this copy
        const QByteArray boot = BootId();
        QTest::newRow("asked before, this boot") << boot + " 00000000000000001000\n" << quint64(999) << true << boot;
        QTest::newRow("asked after, this boot") << boot + " 00000000000000001000\n" << quint64(1001) << false << boot;
        QTest::newRow("asked at the same time") << boot + " 00000000000000001000\n" << quint64(1000) << false << boot;
        QTest::newRow("another boot, far later")
            << QByteArray("00000000-0000-0000-0000-000000000000 09223372036854775807\n") << quint64(1) << false << boot;
        QTest::newRow("no stamp") << QByteArray() << quint64(1) << false << boot;
        QTest::newRow("cut before its end") << boot + " 0000000000000000100" << quint64(1) << false << boot;
        QTest::newRow("not a number") << boot + " 1e9\n" << quint64(1) << false << boot;
        // No /proc: this copy cannot tell its boot, so no stamp is of it.
        QTest::newRow("boot unknown, a stamp without one")
            << QByteArray(" 09223372036854775807\n") << quint64(1) << false << QByteArray();
    }
    void newestAsk_stamp()
    {
        QFETCH(QByteArray, stamp);
        QFETCH(quint64, asked);
        QFETCH(bool, older);
        QFETCH(QByteArray, bootId);
        QVERIFY(!BootId().isEmpty());
        QCOMPARE(OlderThanStamp(stamp, bootId, asked), older);
    }

    // The same through the store lock's own bytes: a save is dropped only for a newer
    // stamp of this boot, and a save made leaves its own stamp.
    void newestAsk_inTheLockFile_data()
    {
        QTest::addColumn<bool>("thisBoot");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("a newer ask of this boot") << true << true;
        QTest::newRow("a newer-looking ask of another boot") << false << false;
    }
    void newestAsk_inTheLockFile()
    {
        QFETCH(bool, thisBoot);
        QFETCH(bool, dropped);
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("stored")));
        const QString lockPath = StoreDirectory(AppName()) + u'/' + StoreLockFileName;
        const auto plant = [&](const QByteArray &bytes) {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::ReadWrite));
            QVERIFY(lock.write(bytes) == bytes.size());
        };
        const QByteArray boot = thisBoot ? BootId() : QByteArray("00000000-0000-0000-0000-000000000000");
        plant(boot + " 09223372036854775807\n");
        SaveEventName(QStringLiteral("asked now"));
        WaitForPendingWork();
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()),
                 dropped ? QStringLiteral("stored") : QStringLiteral("asked now"));
        if (dropped)
            return;
        plant(QByteArray(64, ' '));
        const quint64 before = MonotonicNs();
        SaveEventName(QStringLiteral("then this"));
        WaitForPendingWork();
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::ReadOnly));
        const QByteArray stamp = lock.readAll();
        QVERIFY2(OlderThanStamp(stamp, BootId(), before) && !OlderThanStamp(stamp, BootId(), MonotonicNs()),
                 stamp.constData());
    }

    // Once locked, the lock is on the file the name leads to: one moved aside or replaced
    // meanwhile (the program moves planted ones aside itself) is let go and the new one
    // taken, or two copies would hold "the" lock at once.
    void lockFileReplaced_newOneTaken_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("moved aside and made afresh") << "aside";
        QTest::newRow("another file renamed over it") << "rename";
        QTest::newRow("the whole folder made afresh") << "folder";
    }
    void lockFileReplaced_newOneTaken()
    {
        QFETCH(QString, change);
        const QString folder = StoreDirectory(AppName());
        FileLock lock(StoreLockFileName);
        const QString path = folder + u'/' + StoreLockFileName;
        const QString old = change == QStringLiteral("folder") ? folder + QStringLiteral(".old") : path + QStringLiteral(".old");
        if (change == QStringLiteral("folder")) {
            QDir().rename(folder, old);
            QVERIFY(QDir().mkpath(folder));
        } else {
            QVERIFY(QFile::rename(path, old));
        }
        if (change != QStringLiteral("folder")) {
            QFile fresh(change == QStringLiteral("rename") ? path + QStringLiteral(".tmp") : path);
            QVERIFY(fresh.open(QIODevice::WriteOnly));
            fresh.close();
            if (change == QStringLiteral("rename"))
                QVERIFY(::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(path).constData()) == 0);
        }
        auto cleanUp = qScopeGuard([&] { QDir(old).removeRecursively(); QFile::remove(old); });
        QVERIFY(lock.Lock());
        QVERIFY(LockedElsewhere(path));
        QVERIFY(!LockedElsewhere(change == QStringLiteral("folder") ? old + u'/' + StoreLockFileName : old));
        lock.Unlock();
    }

    // A change made under a hold of this thread's nests in it: the lock stays held until
    // the outermost hold ends, so what the holder does after the change is still under it.
    void storeLock_nestedHoldKeepsIt()
    {
        const QString path = StoreDirectory(AppName()) + u'/' + StoreLockFileName;
        {
            const StoreLock outer;
            QVERIFY(outer.Held());
            QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("nested")));
            QVERIFY(LockedElsewhere(path));
        }
        QVERIFY(!LockedElsewhere(path));
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("nested"));
    }

    // A hold that only tries never waits, neither for another copy nor for another
    // thread of this one, and holds nothing then.
    void storeLock_tryOnlyNeverWaits_data()
    {
        QTest::addColumn<bool>("otherCopy");
        QTest::newRow("another copy holds it") << true;
        QTest::newRow("another thread holds it") << false;
    }
    void storeLock_tryOnlyNeverWaits()
    {
        QFETCH(bool, otherCopy);
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("made")));
        QProcess holder;
        std::promise<void> held;
        std::promise<void> release;
        std::thread thread;
        if (otherCopy) {
            holder.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold-lock"), QStringLiteral("-")});
            QVERIFY(holder.waitForReadyRead(10000));
            QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        } else {
            thread = std::thread([&] {
                const StoreLock lock;
                held.set_value();
                release.get_future().wait();
            });
            held.get_future().wait();
        }
        auto tries = std::async(std::launch::async, [] { return StoreLock(StoreLock::Mode::TryOnly).Held(); });
        // Only a wait would take this long; the holder lets go either way.
        const bool answered = tries.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (otherCopy) {
            holder.write("\n");
            QVERIFY(holder.waitForFinished(10000));
        } else {
            release.set_value();
            thread.join();
        }
        QVERIFY(answered);
        QVERIFY(!tries.get());
    }

    // A lock file replaced each time it is taken leaves no lock that means anything: the
    // copy gives up, its change is not made, and one line says why. Each round the writer
    // is seen waiting on the file this test holds before that file is replaced.
    void lockFileAlwaysReplaced_saysSo()
    {
        QVERIFY(WriteSetting(EventNameSection, EntryKey, QStringLiteral("before")));
        const QString path = StoreDirectory(AppName()) + u'/' + StoreLockFileName;
        const auto takeNew = [](const QString &name) {
            Fd fd(::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            if (fd.Valid() && ::flock(fd.Get(), LOCK_EX) != 0)
                fd.Reset();
            return fd;
        };
        Fd held = takeNew(path);
        QVERIFY(held.Valid());
        QProcess writer;
        writer.start(QStringLiteral(STORE_CLIENT),
                     {QStringLiteral("write"), Hex(EventNameSection), Hex(EntryKey), Hex(QStringLiteral("after"))});
        QVERIFY(writer.waitForStarted());
        const pid_t pid = pid_t(writer.processId());
        int rounds = 0;
        for (; rounds < 100; ++rounds) {
            struct stat info = {};
            QVERIFY(::fstat(held.Get(), &info) == 0);
            QVERIFY2(QTest::qWaitFor(
                         [&] { return writer.state() != QProcess::Running || BlockedOnLock(pid, info.st_ino); }, 20000),
                     "the writer never waited for the lock");
            if (writer.state() != QProcess::Running)
                break;
            Fd next = takeNew(path + QStringLiteral(".next"));
            QVERIFY(next.Valid());
            QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".next")).constData(),
                             QFile::encodeName(path).constData()) == 0);
            held.Reset(next.Take());
        }
        QVERIFY(writer.state() == QProcess::NotRunning || writer.waitForFinished(20000));
        QVERIFY2(rounds > 1 && rounds < 100, qPrintable(QString::number(rounds)));
        QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("failed"));
        const QStringList lines = QString::fromUtf8(writer.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(path) && lines[0].contains(QStringLiteral("not saved")), qPrintable(lines[0]));
        held.Reset();
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("before"));
    }

    // A legal file just under the cap is read; a save that would take it past the cap
    // fails with one line and leaves the file as it was.
    void saveOverTheCap_keepsTheFile()
    {
        const QByteArray big = "[Event%20Name]\n1=old\n\n[Other]\nfill=" + QByteArray(FileCap - 64, 'x') + '\n';
        QVERIFY(big.size() <= FileCap);
        WriteRaw(big);
        QCOMPARE(ReadSetting(EventNameSection, EntryKey, QString()), QStringLiteral("old"));
        const Result run = Run({QStringLiteral("write"), Hex(EventNameSection), Hex(EntryKey), QStringLiteral("-")},
                               QProcessEnvironment::systemEnvironment(), QStringLiteral(STORE_CLIENT), {},
                               Hex(QString(200, u'n')).toLatin1());
        QCOMPARE(run.out.trimmed(), QByteArray("failed"));
        const QStringList lines = QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("16 MiB")), qPrintable(lines[0]));
        QVERIFY(ReadRaw() == big);
        QVERIFY(DamagedCopies().isEmpty());
    }

    // On a full disk a marker can be made but not marked: a copy whose marker others
    // cannot count shows no number rather than one another copy shows too.
    // On a full disk no copy shows a number: one that others cannot see could be
    // shown twice. So it is wherever the room ran out: a marker's byte, the folder
    // of markers, or the settings folder and those above it (a first start on a full disk).
    void fullDisk_noNumberTwice_data()
    {
        const QString store = StoreDirectory(AppName());
        QTest::addColumn<QString>("mountAt"); // a small tmpfs, then filled
        QTest::addColumn<bool>("inodes"); // filled with files rather than with bytes
        QTest::addColumn<QString>("why");
        QTest::newRow("no room for a marker's byte") << store << false << "cannot mark this copy as counted";
        QTest::newRow("no room for the markers' folder") << store << true << "cannot make this copy's marker";
        QTest::newRow("no room for the settings folder") << QDir::cleanPath(store + QStringLiteral("/.."))
                                                         << true << "cannot make this copy's marker";
        QTest::newRow("no room for the config folder") << QDir::cleanPath(store + QStringLiteral("/../.."))
                                                       << true << "cannot make this copy's marker";
    }
    void fullDisk_noNumberTwice()
    {
        QFETCH(QString, mountAt);
        QFETCH(bool, inodes);
        QFETCH(QString, why);
        const QByteArray folder = QFile::encodeName(mountAt);
        QVERIFY(QDir().mkpath(mountAt));
        if (::mount("tallyvex-test", folder.constData(), "tmpfs", 0, "size=64k,nr_inodes=32,mode=0700") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + QString::fromLocal8Bit(strerror(errno))));
        auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        if (inodes) {
            for (int i = 0;; ++i) {
                const int fd = ::open(folder + "/filler-" + QByteArray::number(i), O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (fd < 0)
                    break;
                ::close(fd);
            }
        } else {
            QVERIFY(QDir().mkpath(StoreDirectory(AppName()) + u'/' + MarkerFolderName));
            QFile filler(mountAt + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray page(4096, 'x');
            while (::write(filler.handle(), page.constData(), page.size()) == page.size()) { }
        }
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int i = 0; i < 3; ++i) {
            copies.push_back(std::make_unique<QProcess>());
            copies.back()->start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold")});
        }
        for (auto &copy : copies) {
            QVERIFY(copy->waitForReadyRead(20000));
            QCOMPARE(copy->readLine().trimmed(), QByteArray("0"));
        }
        for (auto &copy : copies) {
            copy->closeWriteChannel();
            QVERIFY(copy->waitForFinished(20000));
            const QString err = QString::fromUtf8(copy->readAllStandardError());
            QVERIFY2(err.contains(why + QStringLiteral(" (No space left on device); its number is not shown")),
                     qPrintable(err));
        }
    }

    // A copy that could not read the stored name at its start never clears it at its
    // close, even once the file can be read again; a name typed meanwhile is saved.
    void unreadAtStart_nameNeverCleared_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("read, then cleared") << true << "" << "<absent>";
        QTest::newRow("not read, then closed empty") << false << "" << "kept";
        QTest::newRow("not read, then a name typed") << false << "typed" << "typed";
    }
    void unreadAtStart_nameNeverCleared()
    {
        QFETCH(bool, readable);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        const std::optional<QStringList> asNobody = AsUser();
        if (!asNobody)
            QSKIP("setpriv is needed to run as an unprivileged user");
        const QStringList &prefix = *asNobody;
        // Somewhere the other user can reach.
        const ReachableStore reachable;
        QVERIFY(reachable.Valid());
        const QString &config = reachable.config, &store = reachable.store;
        QVERIFY(QDir().mkpath(store));
        const QString file = store + u'/' + StoreFileName(AppName());
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write("[Event%20Name]\n1=kept\n");
        written.close();
        for (const QString &path : {config, store, file})
            if (::geteuid() == 0)
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(config).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(store).constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), readable ? 0600 : 0200) == 0);
        QProcessEnvironment env = reachable.Environment();
        QProcess copy;
        copy.setProcessEnvironment(env);
        copy.start(prefix.isEmpty() ? QStringLiteral(STORE_CLIENT) : prefix.first(),
                   prefix.mid(1) + QStringList{QStringLiteral(STORE_CLIENT), QStringLiteral("restore-then-save"), Hex(typed)});
        QVERIFY(copy.waitForReadyRead(20000));
        QCOMPARE(FromHex(copy.readLine()), readable ? QStringLiteral("kept") : QString());
        // Readable again by the close.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        copy.write("\n");
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished(20000));
        QCOMPARE(copy.readAllStandardOutput().trimmed(), QByteArray("ok"));
        // An unreadable file is said to be so, not taken for one planted.
        const QByteArray said = copy.readAllStandardError();
        QVERIFY2(readable || said.contains(strerror(EACCES)), said.constData());
        QFile now(file);
        QVERIFY(now.open(QIODevice::ReadOnly));
        const std::optional<IniText> text = IniText::Parse(now.readAll());
        QVERIFY(text);
        QCOMPARE(text->Value(EventNameSection, EntryKey).value_or(QStringLiteral("<absent>")), after);
    }

    // A runtime folder another user can write to is never used: nothing of the store's is
    // made there, so nothing there can mislead or empty it.
    void sharedRuntimeFolder_untouched()
    {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(shared.path()).constData(), 65534, 65534) == 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared.path());
        QCOMPARE(Run({QStringLiteral("hold")}, env).out, QByteArray("1\nleft 0\n"));
        QCOMPARE(Run({QStringLiteral("save-name"), Hex(QStringLiteral("x"))}, env).out.trimmed(), QByteArray("ok"));
        QVERIFY(QDir(shared.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    // The private folder the session state is kept in: this user's, 0700, never through a
    // link, never one others can write to.
    void privateFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");
        QTest::newRow("absent, made with its parents") << "absent" << true;
        QTest::newRow("this user's, 0700") << "own" << true;
        QTest::newRow("a link to a folder") << "link" << false;
        QTest::newRow("group-writable") << "group" << false;
        if (::geteuid() == 0)
            QTest::newRow("another user's") << "foreign" << false;
    }
    void privateFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opened);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("a/b"));
        if (kind != QStringLiteral("absent"))
            QVERIFY(QDir().mkpath(kind == QStringLiteral("link") ? root.filePath(QStringLiteral("real")) : path));
        if (kind == QStringLiteral("link")) {
            QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("a"))));
            QVERIFY(QFile::link(root.filePath(QStringLiteral("real")), path));
        }
        const QByteArray native = QFile::encodeName(path);
        if (kind == QStringLiteral("own") || kind == QStringLiteral("foreign"))
            QVERIFY(::chmod(native.constData(), 0700) == 0);
        if (kind == QStringLiteral("group"))
            QVERIFY(::chmod(native.constData(), 0770) == 0);
        if (kind == QStringLiteral("foreign"))
            QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
        const Fd folder(OpenPrivateFolder(path));
        QCOMPARE(folder.Valid(), opened);
        struct stat info = {};
        if (opened) {
            QVERIFY(::fstat(folder.Get(), &info) == 0);
            QCOMPARE(int(info.st_mode & 07777), 0700);
            QVERIFY(::stat(QFile::encodeName(root.filePath(QStringLiteral("a"))).constData(), &info) == 0);
            if (kind == QStringLiteral("absent"))
                QCOMPARE(int(info.st_mode & 07777), 0700);
        }
    }

    // A save over a name whose temporary is already there: a plain file is a killed copy's
    // that had this pid and goes; anything else planted there refuses the save, untouched.
    void atomicWrite_temporaryThere_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("written");
        QTest::newRow("a killed copy's file with this pid") << "file" << true;
        QTest::newRow("a link to a file elsewhere") << "link" << false;
    }
    void atomicWrite_temporaryThere()
    {
        QFETCH(QString, planted);
        QFETCH(bool, written);
        QTemporaryDir root;
        const Fd folder(::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder.Valid());
        const QString name = QStringLiteral("state");
        const QString temporary = root.filePath(name + QStringLiteral(".new-") + QString::number(::getpid()));
        const QString victim = root.filePath(QStringLiteral("victim"));
        const auto make = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(make(root.filePath(name), "old"));
        QVERIFY(make(victim, "keep me"));
        if (planted == QStringLiteral("file"))
            QVERIFY(make(temporary, "half a save"));
        else
            QVERIFY(QFile::link(victim, temporary));
        QString why;
        QCOMPARE(WriteFileAtomically(folder.Get(), QFile::encodeName(name), "new", &why), written);
        QCOMPARE(why.isEmpty(), written);
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QCOMPARE(read(root.filePath(name)), written ? QByteArray("new") : QByteArray("old"));
        QCOMPARE(read(victim), QByteArray("keep me"));
        QCOMPARE(QFileInfo(temporary).isSymLink(), planted == QStringLiteral("link"));
        QCOMPARE(QFileInfo::exists(temporary), planted == QStringLiteral("link"));
    }

    // The stamp of calls in flight is the oldest one's: a call that begins and ends while
    // another has not come back leaves that one's time, or a folder that stopped
    // answering would never show. The call left waiting opens a pipe nobody writes to.
    void callInFlight_oldestKept()
    {
        QTemporaryDir root;
        QVERIFY(::mkfifo(QFile::encodeName(root.filePath(QStringLiteral("pipe"))).constData(), 0600) == 0);
        const Fd folder(::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder.Valid());
        QCOMPARE(CallInFlightSince(), quint64(0));
        std::thread waiting([&] { Fd(OpenAt(folder.Get(), "pipe", O_RDONLY)); });
        {
            // A writer lets the waiting open come back, whatever happens here.
            auto release = qScopeGuard([&] {
                const Fd writer(::open(QFile::encodeName(root.filePath(QStringLiteral("pipe"))).constData(),
                                       O_WRONLY | O_CLOEXEC));
                waiting.join();
            });
            QVERIFY(QTest::qWaitFor([] { return CallInFlightSince() != 0; }, 20000));
            const quint64 since = CallInFlightSince();
            struct stat info = {};
            QVERIFY(StatAt(folder.Get(), "pipe", &info));
            QCOMPARE(CallInFlightSince(), since);
        }
        QCOMPARE(CallInFlightSince(), quint64(0));
    }

    // A sparse file far larger than memory is refused by its size, never read into memory.
    void readOwnFile_sparseHugeFile()
    {
        QTemporaryDir root;
        const Fd folder(::open(QFile::encodeName(root.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder.Valid());
        {
            const Fd file(::open(QFile::encodeName(root.filePath(QStringLiteral("huge"))).constData(),
                                 O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            QVERIFY(file.Valid());
            if (::ftruncate(file.Get(), off_t(1) << 40) != 0)
                QSKIP(qPrintable(QStringLiteral("no sparse file of 1 TiB here: ") + QString::fromLocal8Bit(strerror(errno))));
        }
        QCOMPARE(ReadOwnFile(folder.Get(), "huge", FileCap).kind, FileRead::TooLarge);
    }

    // File modes do not bind root, so these cases run as nobody, or as a user with no
    // entry at all where no home folder may be known.
    void unwritableStore_keepsWorking_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("the folder cannot be reached") << "unreachable";
        QTest::newRow("the folder is read-only") << "read-only";
        QTest::newRow("no home folder is known") << "no home";
    }
    void unwritableStore_keepsWorking()
    {
        QFETCH(QString, kind);
        const QString user = kind == QStringLiteral("no home") ? QStringLiteral("54321") : QStringLiteral("65534");
        const std::optional<QStringList> asUser = AsUser(user);
        if (!asUser)
            QSKIP("setpriv is needed to run as an unprivileged user");
        if (::geteuid() != 0 && kind == QStringLiteral("no home") && ::getpwuid(::getuid()))
            QSKIP("only a user with no entry of its own can have no home folder");
        const QStringList &prefix = *asUser;
        // Somewhere the other user can reach, but for the unreachable case.
        QTemporaryDir reachable(QDir::tempPath() + QStringLiteral("/tallyvex-unwritable-XXXXXX"));
        QVERIFY(::chmod(QFile::encodeName(reachable.path()).constData(), 0755) == 0);
        const QString config = kind == QStringLiteral("unreachable")
            ? QDir::cleanPath(StoreDirectory(AppName()) + QStringLiteral("/../readonly"))
            : reachable.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/Tallyvex"));
        if (kind == QStringLiteral("read-only") && ::geteuid() == 0)
            for (const QString &path : {config, config + QStringLiteral("/Tallyvex")})
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        QFile::setPermissions(config + QStringLiteral("/Tallyvex"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
        QFile::setPermissions(
            config, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        if (kind == QStringLiteral("no home")) {
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
            env.remove(QStringLiteral("HOME"));
        }

        const Result run = Run({QStringLiteral("hold")}, env, QStringLiteral(STORE_CLIENT), prefix);
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(config + QStringLiteral("/Tallyvex"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1\nleft 0\n"));
        const QStringList lines = QString::fromUtf8(run.err).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("not saved")), qPrintable(lines[0]));
        QVERIFY(QDir(config + QStringLiteral("/Tallyvex")).isEmpty());
    }
};

TALLYVEX_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
