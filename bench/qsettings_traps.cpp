// The same scenarios through QSettings (IniFormat, the store's own file) and
// through the store's WriteSetting/ReadSetting, side by side: why the store
// writes its INI file itself.
//   build-release/bench/qsettings_traps [--trials N] [--rounds N] [--kills N] [--wait-limit MS] [--seed S]
// Every store operation runs in a child process (fork), so a size limit, a
// per-process cache or a kill stays with the process it was meant for. The
// parent never opens the store itself: a lock descriptor it held would be
// shared by every child it forks, and their flocks would not exclude each
// other.
#include "settings/FileLock.h"
#include "settings/Paths.h"
#include "settings/SettingsFile.h"
#include "settings/Store.h"
#include "tests/support/IsolatedStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace settings;

namespace {

enum class Engine { Qt, Ours };

QString NameKey()
{
    return EventNameSection + u'/' + EntryKey;
}

QString CountKey()
{
    return InstancesSection + u'/' + EntryKey;
}

QString FilePath()
{
    return StoreFilePath(AppName());
}

QByteArray ReadRaw()
{
    QFile file(FilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One save of both entries, the way each side is used: QSettings with a
// fresh object that syncs and says how it went, ours with the bool.
bool Save(Engine engine, const QString &name, const QString &count)
{
    if (engine == Engine::Qt) {
        QSettings qt(FilePath(), QSettings::IniFormat);
        qt.setValue(NameKey(), name);
        qt.setValue(CountKey(), count);
        qt.sync();
        return qt.status() == QSettings::NoError;
    }
    return WriteSetting(EventNameSection, EntryKey, name) &&
        WriteSetting(InstancesSection, EntryKey, count);
}

// The store's own checked write, over a plain value.
template <class T> bool WriteValue(int fd, const T &value)
{
    return settings::WriteAll(fd, QByteArray::fromRawData(reinterpret_cast<const char *>(&value), sizeof value));
}

bool ReadFully(int fd, void *data, size_t size)
{
    char *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t done = ::read(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= size_t(done);
    }
    return true;
}

QByteArray ReadToEnd(int fd)
{
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t done = ::read(fd, buffer, sizeof buffer);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return all;
        all.append(buffer, done);
    }
}

struct ChildResult {
    int status = -1; // the exit code, or -1 when it did not exit
    QByteArray report; // what it wrote to its report descriptor
    QByteArray err; // its stderr
};

// body runs in a child process and writes what it found to the descriptor
// it is given; its exit code is its answer.
ChildResult InChild(const std::function<int(int report)> &body)
{
    int report[2], err[2];
    if (::pipe(report) != 0 || ::pipe(err) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        ::close(report[0]);
        ::close(err[0]);
        ::dup2(err[1], STDERR_FILENO);
        const int code = body(report[1]);
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(report[1]);
    ::close(err[1]);
    ChildResult result;
    // The child writes little to either, so reading one to its end cannot
    // keep the other full.
    result.report = ReadToEnd(report[0]);
    result.err = ReadToEnd(err[0]);
    ::close(report[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void FreshStore(Engine engine, const QString &name, const QString &count)
{
    QDir(StoreDirectory(AppName())).removeRecursively();
    const ChildResult setup = InChild([&](int) { return Save(engine, name, count) ? 0 : 1; });
    if (setup.status != 0) {
        std::fprintf(stderr, "cannot set up the settings file: %s\n", setup.err.constData());
        std::exit(1);
    }
}

// The file is read here from its bytes, never through a cache.
std::optional<QString> StoredValue(const QByteArray &bytes, const QString &section)
{
    const std::optional<IniText> text = IniText::Parse(bytes);
    return text ? text->Value(section, EntryKey) : std::nullopt;
}

struct Row {
    QString what;
    QString qt;
    QString ours;
};
std::vector<Row> g_rows;

void AddRow(const QString &what, const QString &qt, const QString &ours)
{
    g_rows.push_back({what, qt, ours});
}

QString OutOf(int count, int of)
{
    return QStringLiteral("%1 of %2").arg(count).arg(of);
}

// 1. A save cut short by the file size limit, just below the new file's
// size: the old file should stay and the call should say it failed.
void CutShort(int trials)
{
    const QString oldName = QStringLiteral("old name");
    const QString newName(64 * 1024, u'n');
    IniText expected = *IniText::Parse({});
    expected.SetValue(EventNameSection, EntryKey, oldName);
    expected.SetValue(InstancesSection, EntryKey, QStringLiteral("1"));
    const QByteArray oldBytes = expected.ToBytes();
    expected.SetValue(EventNameSection, EntryKey, newName);
    const qint64 newSize = expected.ToBytes().size();
    const QByteArray tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG)).toUtf8();

    struct Counts {
        int kept = 0, reported = 0, cutRead = 0, countLost = 0, reason = 0;
    };
    Counts counts[2];
    for (const Engine engine : {Engine::Qt, Engine::Ours}) {
        Counts &c = counts[engine == Engine::Qt ? 0 : 1];
        for (int trial = 0; trial < trials; ++trial) {
            FreshStore(engine, oldName, QStringLiteral("1"));
            if (ReadRaw() != oldBytes) {
                std::fprintf(stderr, "the good file is not what both sides write\n");
                std::exit(1);
            }
            // From one byte short down to half the new size.
            const rlim_t limit = rlim_t(newSize - 1 - trial * (newSize / 2 / trials));
            const ChildResult run = InChild([&](int) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit size{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &size);
                return Save(engine, newName, QStringLiteral("1")) ? 0 : 1;
            });
            const QByteArray after = ReadRaw();
            c.kept += after == oldBytes;
            c.reported += run.status == 1;
            const std::optional<QString> name = StoredValue(after, EventNameSection);
            c.cutRead += name && *name != oldName && *name != newName;
            c.countLost += !StoredValue(after, InstancesSection);
            c.reason += run.err.contains(tooLarge);
        }
    }
    AddRow(QStringLiteral("cut short: old file kept"), OutOf(counts[0].kept, trials), OutOf(counts[1].kept, trials));
    AddRow(QStringLiteral("cut short: the call says it failed"), OutOf(counts[0].reported, trials),
           OutOf(counts[1].reported, trials));
    AddRow(QStringLiteral("cut short: next read gets a cut name"), OutOf(counts[0].cutRead, trials),
           OutOf(counts[1].cutRead, trials));
    AddRow(QStringLiteral("cut short: the other entry gone"), OutOf(counts[0].countLost, trials),
           OutOf(counts[1].countLost, trials));
    AddRow(QStringLiteral("cut short: stderr says \"") + QString::fromUtf8(tooLarge) + u'"',
           OutOf(counts[0].reason, trials), OutOf(counts[1].reason, trials));
}

// 2. Two processes take turns through pipes. In its turn a process reads
// the name (the other one just wrote its own), then reads the count and
// writes it plus one together with its own name, and hands the count it
// wrote to the other. Taking turns leaves no race: whatever differs from
// what was just written comes from a view kept in the process.
struct TurnCounts {
    qint32 stale = 0;
    qint32 lost = 0;
    qint32 failed = 0;
};

QString CountText(int count)
{
    // Same size every time, so the file's size never tells a change.
    return QStringLiteral("%1").arg(count, 6, 10, QLatin1Char('0'));
}

TurnCounts TakeTurns(Engine engine, int rounds, bool first, int in, int out)
{
    const QString own = first ? QStringLiteral("a1") : QStringLiteral("b2");
    const QString other = first ? QStringLiteral("b2") : QStringLiteral("a1");
    TurnCounts counts;
    qint32 written = 0;
    if (first && !WriteValue(out, written))
        return counts;
    for (int turn = 0; turn < rounds; ++turn) {
        if (!ReadFully(in, &written, sizeof written))
            break;
        QString name;
        int count = 0;
        bool saved = false;
        if (engine == Engine::Qt) {
            {
                const QSettings qt(FilePath(), QSettings::IniFormat);
                name = qt.value(NameKey()).toString();
            }
            QSettings qt(FilePath(), QSettings::IniFormat);
            count = qt.value(CountKey()).toString().toInt();
            qt.setValue(CountKey(), CountText(count + 1));
            qt.setValue(NameKey(), own);
            qt.sync();
            saved = qt.status() == QSettings::NoError;
        } else {
            name = ReadSetting(EventNameSection, EntryKey, QString());
            // A read, a change and a write make one change of the store.
            const StoreLock lock;
            count = ReadSetting(InstancesSection, EntryKey, QString()).toInt();
            saved = lock.Held() && WriteSetting(InstancesSection, EntryKey, CountText(count + 1)) &&
                WriteSetting(EventNameSection, EntryKey, own);
        }
        counts.stale += written > 0 && name != other;
        counts.lost += count != written;
        counts.failed += !saved;
        written = count + 1;
        if (!WriteValue(out, written))
            break;
    }
    return counts;
}

void StaleReads(int rounds)
{
    struct Outcome {
        TurnCounts counts;
        int final = 0;
        qint64 ms = 0;
    };
    Outcome outcomes[2];
    for (const Engine engine : {Engine::Qt, Engine::Ours}) {
        Outcome &o = outcomes[engine == Engine::Qt ? 0 : 1];
        FreshStore(engine, QStringLiteral("b2"), CountText(0));
        int ab[2], ba[2];
        if (::pipe(ab) != 0 || ::pipe(ba) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        QElapsedTimer timer;
        timer.start();
        std::vector<pid_t> pids;
        int results[2][2];
        for (const bool first : {true, false}) {
            if (::pipe(results[first ? 0 : 1]) != 0) {
                std::perror("pipe");
                std::exit(1);
            }
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The other may be gone by the last hand-over.
                ::signal(SIGPIPE, SIG_IGN);
                ::close(first ? ab[0] : ba[0]);
                ::close(first ? ba[1] : ab[1]);
                const TurnCounts counts = first ? TakeTurns(engine, rounds, true, ba[0], ab[1])
                                                : TakeTurns(engine, rounds, false, ab[0], ba[1]);
                WriteValue(results[first ? 0 : 1][1], counts);
                std::fflush(nullptr);
                ::_exit(0);
            }
            pids.push_back(pid);
            ::close(results[first ? 0 : 1][1]);
        }
        for (const int fd : {ab[0], ab[1], ba[0], ba[1]})
            ::close(fd);
        for (int i = 0; i < 2; ++i) {
            TurnCounts counts;
            if (ReadFully(results[i][0], &counts, sizeof counts)) {
                o.counts.stale += counts.stale;
                o.counts.lost += counts.lost;
                o.counts.failed += counts.failed;
            } else {
                o.counts.failed = -1;
            }
            ::close(results[i][0]);
        }
        for (const pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
        o.ms = timer.elapsed();
        o.final = StoredValue(ReadRaw(), InstancesSection).value_or(QString()).toInt();
    }
    const int turns = 2 * rounds;
    const auto rate = [](const Outcome &o, int turns) {
        return QString::number(o.ms > 0 ? double(turns) / double(o.ms) : 0.0, 'f', 1);
    };
    AddRow(QStringLiteral("turns: reader saw another value than just written"),
           OutOf(outcomes[0].counts.stale, turns - 1), OutOf(outcomes[1].counts.stale, turns - 1));
    AddRow(QStringLiteral("turns: read-change-write wrote a stale view back"), OutOf(outcomes[0].counts.lost, turns),
           OutOf(outcomes[1].counts.lost, turns));
    AddRow(QStringLiteral("turns: stored count after all increments"), OutOf(outcomes[0].final, turns),
           OutOf(outcomes[1].final, turns));
    AddRow(QStringLiteral("turns: saves that said they failed"), QString::number(outcomes[0].counts.failed),
           QString::number(outcomes[1].counts.failed));
    AddRow(QStringLiteral("turns per ms"), rate(outcomes[0], turns), rate(outcomes[1], turns));
}

// 3. A writer killed (SIGKILL) at a random moment while it saves over and
// over; then one save by another process, given up after waitLimit ms.
// QSettings' .lock outlives its writer; the store's flock goes with it.
void KilledWriter(int kills, int waitLimit, QRandomGenerator &random)
{
    struct Outcome {
        int lockLeft = 0, lockEmpty = 0, tempLeft = 0, intact = 0, nextFailed = 0, gaveUp = 0;
        std::vector<double> waits;
    };
    Outcome outcomes[2];
    const QString lockName = StoreFileName(AppName()) + QStringLiteral(".lock");
    for (const Engine engine : {Engine::Qt, Engine::Ours}) {
        Outcome &o = outcomes[engine == Engine::Qt ? 0 : 1];
        for (int kill = 0; kill < kills; ++kill) {
            FreshStore(engine, QStringLiteral("first"), QStringLiteral("1"));
            const QDir folder(StoreDirectory(AppName()));
            const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
            std::fflush(nullptr);
            const pid_t writer = ::fork();
            if (writer == 0) {
                ::close(STDERR_FILENO);
                for (int i = 0;; ++i)
                    Save(engine, i % 2 ? QStringLiteral("first") : QStringLiteral("second"), QStringLiteral("1"));
            }
            ::usleep(useconds_t(random.bounded(2000, 20000)));
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);

            const QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
            const bool lockLeft = left.contains(lockName) && !before.contains(lockName);
            o.lockLeft += lockLeft;
            o.lockEmpty += lockLeft && QFileInfo(folder.filePath(lockName)).size() == 0;
            for (const QString &file : left)
                o.tempLeft += !before.contains(file) && file != lockName;
            const QByteArray bytes = ReadRaw();
            const std::optional<QString> name = StoredValue(bytes, EventNameSection);
            o.intact += IniText::Parse(bytes).has_value() && name &&
                (*name == QStringLiteral("first") || *name == QStringLiteral("second"));

            const ChildResult next = InChild([&](int report) {
                const itimerval limit{{0, 0}, {waitLimit / 1000, (waitLimit % 1000) * 1000}};
                ::setitimer(ITIMER_REAL, &limit, nullptr);
                QElapsedTimer timer;
                timer.start();
                const bool saved = Save(engine, QStringLiteral("after"), QStringLiteral("1"));
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                WriteValue(report, ms);
                return saved ? 0 : 1;
            });
            double ms = waitLimit;
            if (next.report.size() == sizeof ms)
                std::memcpy(&ms, next.report.constData(), sizeof ms);
            else
                ++o.gaveUp; // the timer ended it
            o.waits.push_back(ms);
            o.nextFailed += next.status == 1;
        }
    }
    const auto wait = [](std::vector<double> waits, int gaveUp) {
        if (waits.empty())
            return QStringLiteral("-");
        std::sort(waits.begin(), waits.end());
        const auto ms = [&](double value, bool last) {
            return (last && gaveUp > 0 ? QStringLiteral(">") : QString()) + QString::number(value, 'f', 2);
        };
        return QStringLiteral("%1 (%2 to %3)")
            .arg(ms(waits[waits.size() / 2], qsizetype(waits.size() / 2) >= qsizetype(waits.size()) - gaveUp),
                 ms(waits.front(), qsizetype(waits.size()) == gaveUp), ms(waits.back(), true));
    };
    AddRow(QStringLiteral("killed writer: its lock file left behind"), OutOf(outcomes[0].lockLeft, kills),
           OutOf(outcomes[1].lockLeft, kills));
    AddRow(QStringLiteral("killed writer: its lock file left empty"), OutOf(outcomes[0].lockEmpty, kills),
           OutOf(outcomes[1].lockEmpty, kills));
    AddRow(QStringLiteral("killed writer: other new files left"), QString::number(outcomes[0].tempLeft),
           QString::number(outcomes[1].tempLeft));
    AddRow(QStringLiteral("killed writer: file intact"), OutOf(outcomes[0].intact, kills),
           OutOf(outcomes[1].intact, kills));
    AddRow(QStringLiteral("killed writer: next save, median (min to max) ms"),
           wait(outcomes[0].waits, outcomes[0].gaveUp), wait(outcomes[1].waits, outcomes[1].gaveUp));
    AddRow(QStringLiteral("killed writer: next save still waiting after ") + QString::number(waitLimit) +
               QStringLiteral(" ms"),
           OutOf(outcomes[0].gaveUp, kills), OutOf(outcomes[1].gaveUp, kills));
    AddRow(QStringLiteral("killed writer: next save said it failed"), OutOf(outcomes[0].nextFailed, kills),
           OutOf(outcomes[1].nextFailed, kills));
}

QString FileSystemType(const QString &path)
{
    struct statfs info = {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("unknown");
    switch (info.f_type) {
    case 0xEF53:
        return QStringLiteral("ext4");
    case 0x01021994:
        return QStringLiteral("tmpfs");
    case 0x58465342:
        return QStringLiteral("xfs");
    case 0x9123683E:
        return QStringLiteral("btrfs");
    case 0x794C7630:
        return QStringLiteral("overlayfs");
    default:
        return QStringLiteral("0x%1").arg(qulonglong(info.f_type), 0, 16);
    }
}

int Option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    bool ok = false;
    const int value = args[at + 1].toInt(&ok);
    if (!ok || value < 1) {
        std::fprintf(stderr, "%s takes a positive number\n", qPrintable(name));
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::IsolatedStore store;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const int trials = Option(args, QStringLiteral("--trials"), 20);
    const int rounds = Option(args, QStringLiteral("--rounds"), 1000);
    const int kills = Option(args, QStringLiteral("--kills"), 40);
    const int waitLimit = Option(args, QStringLiteral("--wait-limit"), 1000);
    const quint32 seed =
        quint32(Option(args, QStringLiteral("--seed"), int(QRandomGenerator::system()->bounded(1, 1 << 30))));
    QRandomGenerator random(seed);

    QDir().mkpath(StoreDirectory(AppName()));
    std::printf("QSettings (Qt %s, IniFormat) and the store's own functions on the same file, %s\n", qVersion(),
                qPrintable(FileSystemType(StoreDirectory(AppName()))));
    std::printf("--trials %d --rounds %d --kills %d --wait-limit %d --seed %u\n\n", trials, rounds, kills, waitLimit,
                seed);

    QElapsedTimer timer;
    timer.start();
    CutShort(trials);
    StaleReads(rounds);
    KilledWriter(kills, waitLimit, random);

    int width = 0;
    for (const Row &row : g_rows)
        width = std::max<int>(width, int(row.what.size()));
    int qtWidth = 9;
    for (const Row &row : g_rows)
        qtWidth = std::max<int>(qtWidth, int(row.qt.size()));
    std::printf("| %-*s | %-*s | %s |\n", width, "figure", qtWidth, "QSettings", "ours");
    std::printf("|%s|%s|---|\n", QByteArray(width + 2, '-').constData(), QByteArray(qtWidth + 2, '-').constData());
    for (const Row &row : g_rows)
        std::printf("| %-*s | %-*s | %s |\n", width, qPrintable(row.what), qtWidth, qPrintable(row.qt),
                    qPrintable(row.ours));
    std::printf("\nthe whole run: %.1f s\n", double(timer.elapsed()) / 1000.0);
    return 0;
}
