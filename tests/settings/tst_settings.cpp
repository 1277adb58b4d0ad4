#include "settings/CountText.h"
#include "settings/EventName.h"
#include "settings/InstanceCounter.h"
#include "settings/SettingsFile.h"
#include "settings/StoreFolder.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"
#include "tests/settings/StoreClient.h"
#include "tests/support/IsolatedStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace settings;
using namespace storeclient;

class TestSettings : public QObject
{
    Q_OBJECT

    static QString File() { return StoreFilePath(AppName()); }

    static void WriteRaw(const QByteArray &bytes)
    {
        QDir().mkpath(StoreDirectory(AppName()));
        QFile file(File());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray ReadRaw()
    {
        QFile file(File());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList DamagedCopies()
    {
        return QDir(StoreDirectory(AppName())).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    }

private Q_SLOTS:
    void init() { QDir(StoreDirectory(AppName())).removeRecursively(); }

    void parseCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("parse");
        const int ok = int(CountParse::Ok), nan = int(CountParse::NotANumber), range = int(CountParse::OutOfRange);
        QTest::newRow("zero") << "0" << 0 << ok;
        QTest::newRow("plain") << "7" << 7 << ok;
        QTest::newRow("negative") << "-3" << -3 << ok;
        QTest::newRow("plus sign") << "+5" << 5 << ok;
        QTest::newRow("leading zeros") << "007" << 7 << ok;
        QTest::newRow("largest") << "32767" << 32767 << ok;
        QTest::newRow("smallest") << "-32768" << -32768 << ok;
        QTest::newRow("one past largest") << "32768" << 32767 << range;
        QTest::newRow("one past smallest") << "-32769" << -32768 << range;
        QTest::newRow("far too large") << "99999999999999999999999" << 32767 << range;
        QTest::newRow("letters") << "abc" << 0 << nan;
        QTest::newRow("empty") << "" << 0 << nan;
        QTest::newRow("sign only") << "-" << 0 << nan;
        QTest::newRow("fraction") << "1.5" << 0 << nan;
        QTest::newRow("trailing letters") << "12abc" << 0 << nan;
        QTest::newRow("blank inside") << "1 2" << 0 << nan;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0663") << 0 << nan;
    }
    void parseCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, parse);
        CountParse result = CountParse::Ok;
        QCOMPARE(int(ParseCount(text, &result)), count);
        QCOMPARE(int(result), parse);
        if (parse == int(CountParse::Ok))
            QCOMPARE(ParseCount(CountToText(qint16(count))), qint16(count));
    }

    void raiseCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("raised");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("smallest") << -32768 << -32767;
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
        const QString section = EventNameSection(), key = EntryKey();
        QVERIFY(WriteSetting(AppName(), section, key, value));
        QCOMPARE(ReadElsewhere(section, key), value);

        const QString other = value + QStringLiteral("!");
        QVERIFY(WriteElsewhere(section, key, other));
        QCOMPARE(ReadSetting(AppName(), section, key, QString()), other);
    }

    void clearedName_leavesNoEntry()
    {
        SaveEventName(QStringLiteral("Lecture"));
        QCOMPARE(RestoreEventName(), QStringLiteral("Lecture"));
        SaveEventName(QString());
        QCOMPARE(ReadElsewhere(EventNameSection(), EntryKey()), QStringLiteral("<absent>"));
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
        SaveEventName(QStringLiteral("Lecture"));
        const auto before = inode();
        SaveEventName(name);
        QCOMPARE(inode() != before, saves);
        QCOMPARE(RestoreEventName(), name);
        // Clearing a name that is not there leaves the file as it is.
        SaveEventName(QString());
        const auto cleared = inode();
        SaveEventName(QString());
        QCOMPARE(inode(), cleared);
        QCOMPARE(ReadElsewhere(EventNameSection(), EntryKey()), QStringLiteral("<absent>"));
    }

    // The stored count before a copy starts, what that copy is numbered,
    // and what its close leaves behind.
    void instanceCount_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("afterRegister");
        QTest::addColumn<QString>("afterClose");
        QTest::newRow("nothing stored") << QString() << 1 << "1"
                                        << "0";
        QTest::newRow("two running") << "2" << 3 << "3"
                                     << "2";
        QTest::newRow("negative set by hand") << "-3" << -2 << "-2"
                                              << "0";
        QTest::newRow("not a number") << "abc" << 1 << "1"
                                      << "0";
        QTest::newRow("largest") << "32767" << 32767 << "32767"
                                 << "32766";
        QTest::newRow("out of range") << "99999" << 32767 << "32767"
                                      << "32766";
    }
    void instanceCount()
    {
        QFETCH(QString, stored);
        QFETCH(int, number);
        QFETCH(QString, afterRegister);
        QFETCH(QString, afterClose);
        const QString section = InstancesSection(), key = EntryKey();
        if (!stored.isNull())
            QVERIFY(WriteElsewhere(section, key, stored));
        if (stored.startsWith(u'-'))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is negative")));
        QCOMPARE(int(RegisterInstance()), number);
        QCOMPARE(ReadElsewhere(section, key), afterRegister);
        UnregisterInstance();
        QCOMPARE(ReadElsewhere(section, key), afterClose);
    }

    void closeAtZero_staysZero()
    {
        RegisterInstance();
        QVERIFY(RemoveSetting(AppName(), InstancesSection(), EntryKey()));
        QCOMPARE(int(UnregisterInstance()), 0);
        QCOMPARE(ReadElsewhere(InstancesSection(), EntryKey()), QStringLiteral("0"));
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
    }
    void wellFormedIni()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wellFormed);
        QCOMPARE(IsWellFormedIni(bytes), wellFormed);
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
        const QStringList read{QStringLiteral("read"), Hex(InstancesSection()), Hex(EntryKey())};
        QTest::newRow("random bytes, started") << random << hold << QByteArray("1\nleft 1\n") << "0";
        QTest::newRow("zeros, started") << QByteArray(1000, '\0') << hold << QByteArray("1\nleft 1\n") << "0";
        QTest::newRow("cut in half, started")
            << QByteArray("[Instances]\n1=3\n[Event%20Na") << hold << QByteArray("1\nleft 1\n") << "0";
        QTest::newRow("cut in half, read")
            << QByteArray("[Instances]\n1=3\n[Event%20Na") << read << QByteArray("-\n") << "<absent>";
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
        QVERIFY(IsWellFormedIni(ReadRaw()));
        QCOMPARE(ReadElsewhere(InstancesSection(), EntryKey()), countAfter);
        // Met again, nothing more is set aside and nothing more is said.
        const Result again = Run({QStringLiteral("hold")});
        QCOMPARE(again.err, QByteArray());
        QCOMPARE(DamagedCopies().size(), 1);
    }

    // Qt's own lock file, left behind by a copy killed inside sync(), would
    // make the next sync() wait half a minute.
    void staleQtLock_isCleared_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("dead process") << QByteArray("999999\ntallyvex\nsomehost\n");
    }
    void staleQtLock_isCleared()
    {
        QFETCH(QByteArray, contents);
        QVERIFY(WriteSetting(AppName(), InstancesSection(), EntryKey(), QStringLiteral("4")));
        QFile lock(File() + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(contents);
        lock.close();

        const Result run =
            Run({QStringLiteral("write"), Hex(InstancesSection()), Hex(EntryKey()), Hex(QStringLiteral("5"))});
        QCOMPARE(run.out.trimmed(), QByteArray("ok"));
        QVERIFY(!lock.exists());
        QCOMPARE(ReadSetting(AppName(), InstancesSection(), EntryKey(), QString()), QStringLiteral("5"));
    }

    void lockHeldTooLong_writeGoesOn()
    {
        QProcess holder;
        holder.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold-lock"), QStringLiteral("4000")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("held the lock for more than 2000 ms")));
        QVERIFY(WriteSetting(AppName(), EventNameSection(), EntryKey(), QStringLiteral("late")));
        QCOMPARE(ReadElsewhere(EventNameSection(), EntryKey()), QStringLiteral("late"));
        QVERIFY(holder.waitForFinished(10000));
    }

    // A holder that will not let go soon, stopped or stuck past a deadline
    // once: every later write waits only briefly, goes on without the lock
    // and still lands; once the holder lets go the lock works as before.
    void stuckHolder_laterWaitsAreShort_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped holder") << true;
        QTest::newRow("holder kept the lock past a deadline") << false;
    }
    void stuckHolder_laterWaitsAreShort()
    {
        QFETCH(bool, stopped);
        QProcess holder;
        holder.start(QStringLiteral(STORE_CLIENT), {QStringLiteral("hold-lock"), QStringLiteral("-")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        if (stopped) {
            ::kill(pid_t(holder.processId()), SIGSTOP);
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("copy %1 is stopped while it holds the lock").arg(holder.processId())));
        } else {
            // The first wait is the whole deadline: the holder might be
            // merely slow.
            QElapsedTimer first;
            first.start();
            QVERIFY(WriteSetting(AppName(), EventNameSection(), EntryKey(), QStringLiteral("first")));
            QVERIFY(first.elapsed() >= StoreLock::DeadlineMs);
        }
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QString name = QStringLiteral("while stuck %1").arg(i);
            QVERIFY(WriteSetting(AppName(), EventNameSection(), EntryKey(), name));
            QVERIFY2(clock.elapsed() < 250, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(ReadSetting(AppName(), EventNameSection(), EntryKey(), QString()), name);
        }
        if (stopped)
            ::kill(pid_t(holder.processId()), SIGCONT);
        holder.write("\n");
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        const StoreLock lock(AppName());
        QVERIFY(lock.Held());
    }

    // File modes do not bind root, so the unwritable case runs as nobody.
    void unwritableStore_keepsWorking()
    {
        QStringList prefix;
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("setpriv is needed to run as an unprivileged user");
            prefix = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                      QStringLiteral("--clear-groups")};
        }
        const QString config = QDir::cleanPath(StoreDirectory(AppName()) + QStringLiteral("/../readonly"));
        QDir().mkpath(config + QStringLiteral("/Tallyvex"));
        QFile::setPermissions(config + QStringLiteral("/Tallyvex"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
        QFile::setPermissions(
            config, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);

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
