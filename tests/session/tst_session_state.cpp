/*
 * Checks how a timer's state is written to text and read back, how much time it shows when
 * restored, what its file is called and which command deletes it. The parsing rows start from one
 * good text and its matching state and mostly change a single thing, so a row fails for the reason
 * it names. Parsing is all or nothing: a damaged text gives no state, not a partial one. The
 * deletion test runs the real command on files in a temporary folder.
 */
#include "session/SessionState.h"
#include "tests/support/IsolatedStore.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using session::TimerState;
using Run = session::TimerState::Run;

// The data tables keep their values by meta type, which the columns of these types need.
Q_DECLARE_METATYPE(TimerState)
Q_DECLARE_METATYPE(std::optional<TimerState>)

namespace {

// The parser expects exactly these lines in this order. GoodState() must hold the same values, so
// a change to one needs the same change in the other.
const QByteArray Good = "tallyvex session state 1\n"
                        "name=Bake%20bread\n"
                        "run=counting\n"
                        "elapsed-ms=10250\n"
                        "taken-at-ms=1798761600000\n"
                        "monitor=DP-1\n"
                        "left-tw=-150\n"
                        "top-tw=4500\n"
                        "minimized=no\n";

// Good with one line's value replaced.
QByteArray With(const char *key, const QByteArray &value)
{
    QByteArray bytes = Good;
    // The newline in front ties the key to the start of a line; the header line gives even the
    // first key one. The key has to be one that Good contains, as a failed search is not caught.
    const QByteArray start = QByteArray("\n") + key + '=';
    const qsizetype at = bytes.indexOf(start) + start.size();
    // Only the bytes between the equals sign and the next newline go, so With("run", "idle") swaps
    // the eight bytes of "counting" and leaves the line's end in place.
    bytes.replace(at, bytes.indexOf('\n', at) - at, value);
    return bytes;
}

TimerState GoodState()
{
    // The minimized flag is left at its default, which has to agree with "minimized=no" in Good.
    TimerState state;
    state.name = QStringLiteral("Bake bread");
    state.run = Run::Counting;
    state.elapsedMs = 10250;
    state.takenAtMs = 1798761600000;
    state.monitor = QStringLiteral("DP-1");
    state.leftTw = -150;
    state.topTw = 4500;
    return state;
}

} // namespace

class TestSessionState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<TimerState>>("expected");
        // An empty optional is the parser's refusal of the whole text.
        const std::optional<TimerState> damaged;

        QTest::newRow("counting") << Good << std::optional(GoodState());
        TimerState paused = GoodState();
        paused.run = Run::Paused;
        paused.minimized = true;
        QTest::newRow("paused, minimized")
            << With("run", "paused").replace("minimized=no", "minimized=yes") << std::optional(paused);
        // Idle goes only with zero elapsed time, so both lines change here; the row "idle with
        // time" changes run alone and is refused.
        TimerState idle = GoodState();
        idle.run = Run::Idle;
        idle.elapsedMs = 0;
        idle.name.clear();
        QTest::newRow("idle, no name")
            << With("run", "idle").replace("elapsed-ms=10250", "elapsed-ms=0").replace("name=Bake%20bread", "name=")
            << std::optional(idle);
        // The bytes c3 a9 are the accented letter in UTF-8, 20 is the blank and 25 the percent
        // sign itself.
        TimerState accented = GoodState();
        accented.name = QStringLiteral("Caf\u00e9 %");
        QTest::newRow("lower-case escapes") << With("name", "Caf%c3%a9%20%25") << std::optional(accented);

        QTest::newRow("empty") << QByteArray() << damaged;
        QTest::newRow("another format") << QByteArray(Good).replace("state 1", "state 2") << damaged;
        // Three bytes less leave "minimized=" with no value. The next two rows cut elsewhere: one
        // leaves whole lines but too few of them, the other a complete value without its newline.
        QTest::newRow("cut in the last line") << Good.chopped(3) << damaged;
        QTest::newRow("cut after a line") << Good.left(Good.indexOf("monitor=")) << damaged;
        QTest::newRow("no final newline") << Good.chopped(1) << damaged;
        QTest::newRow("a line more") << Good + "colour=red\n" << damaged;
        QTest::newRow("a blank line more") << Good + "\n" << damaged;
        QTest::newRow("lines swapped") << QByteArray(Good).replace("left-tw=-150\ntop-tw=4500", "top-tw=4500\nleft-tw=-150")
                                       << damaged;
        // The second run line takes the place of the monitor line, so the number of lines stays
        // right and only the key is wrong.
        QTest::newRow("a key twice") << QByteArray(Good).replace("monitor=DP-1", "run=counting") << damaged;
        QTest::newRow("no equals sign") << QByteArray(Good).replace("run=counting", "run counting") << damaged;
        QTest::newRow("CR LF") << QByteArray(Good).replace("\n", "\r\n") << damaged;
        // The length is given because a QByteArray made from the bare literal would stop at the
        // NUL and hold just "DP".
        QTest::newRow("NUL in a value") << With("monitor", QByteArray("DP\0-1", 5)) << damaged;
        QTest::newRow("raw blank in the name") << With("name", "Bake bread") << damaged;
        QTest::newRow("stray percent") << With("name", "50%") << damaged;
        QTest::newRow("bad escape") << With("name", "%zz") << damaged;
        // C3 opens a two-byte character whose second byte never comes. The next row spells U+D800
        // in three bytes, which UTF-8 does not allow.
        QTest::newRow("half a UTF-8 character") << With("name", "%C3") << damaged;
        QTest::newRow("an encoded surrogate") << With("name", "%ED%A0%80") << damaged;
        QTest::newRow("unknown run") << With("run", "stopped") << damaged;
        QTest::newRow("run in capitals") << With("run", "Counting") << damaged;
        QTest::newRow("idle with time") << With("run", "idle") << damaged;
        QTest::newRow("elapsed negative") << With("elapsed-ms", "-5") << damaged;
        // A number has one accepted spelling: a plus, a leading zero or a minus before zero is
        // refused even though its value would be in range.
        QTest::newRow("elapsed with plus") << With("elapsed-ms", "+5") << damaged;
        QTest::newRow("elapsed leading zero") << With("elapsed-ms", "05") << damaged;
        QTest::newRow("elapsed empty") << With("elapsed-ms", "") << damaged;
        QTest::newRow("elapsed fraction") << With("elapsed-ms", "1.5") << damaged;
        // One millisecond more than 1000 years of 366 days, or 31622400000000 ms. The row after it
        // does not fit a 64-bit integer at all, so it must fail and not wrap round into the range.
        QTest::newRow("elapsed past a thousand years") << With("elapsed-ms", "31622400000001") << damaged;
        QTest::newRow("elapsed past 64 bits") << With("elapsed-ms", "99999999999999999999") << damaged;
        QTest::newRow("instant negative") << With("taken-at-ms", "-1") << damaged;
        QTest::newRow("instant far off") << With("taken-at-ms", "3162240000000001") << damaged;
        QTest::newRow("minus zero") << With("left-tw", "-0") << damaged;
        QTest::newRow("a lone minus") << With("top-tw", "-") << damaged;
        QTest::newRow("position far off") << With("top-tw", "100000001") << damaged;
        QTest::newRow("position with blanks") << With("top-tw", " 45") << damaged;
        QTest::newRow("minimized as 1") << With("minimized", "1") << damaged;
    }
    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<TimerState>, expected);
        QCOMPARE(session::ParseState(bytes), expected);
    }

    // Whatever a name or a monitor holds comes back as it went.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("monitor");
        QTest::newRow("empty") << QString() << QString();
        // Written unescaped, this name would end its line early and add a second name line.
        QTest::newRow("newlines and equals signs") << QStringLiteral("a\nname=b\n") << QStringLiteral("x=y");
        // The percent sign must itself be escaped, or "%41" would come back as the letter A.
        QTest::newRow("percent signs") << QStringLiteral("100% %41") << QStringLiteral("%");
        // The name's last letter is an e followed by a combining accent, and must return as those
        // two code points, not merged into one.
        QTest::newRow("emoji and accents") << QStringLiteral("\U0001F35E Caf\u0065\u0301") << QStringLiteral("\u00e9cran 1");
        QTest::newRow("control characters") << QStringLiteral("\t\r\x01") << QStringLiteral(" ");
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, monitor);
        TimerState state = GoodState();
        state.name = name;
        state.monitor = monitor;
        state.run = Run::Paused;
        // The position, elapsed time and instant sit exactly on their limits, which shows that the
        // limits themselves are still accepted, the position's on the negative side too.
        state.leftTw = session::MaxPositionTw;
        state.topTw = -session::MaxPositionTw;
        state.elapsedMs = session::MaxElapsedMs;
        state.takenAtMs = session::MaxInstantMs;
        const QByteArray bytes = session::StateToBytes(state);
        QCOMPARE(session::ParseState(bytes), std::optional(state));
        // ASCII whatever the name holds.
        for (const char c : bytes)
            QVERIFY(c == '\n' || (c >= 0x20 && c < 0x7f));
    }

    void elapsedAt_data()
    {
        QTest::addColumn<int>("run");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("elapsedMs");
        const qint64 saved = GoodState().takenAtMs;
        QTest::newRow("counting, an hour away") << int(Run::Counting) << saved + 3600000 << 10250 + 3600000LL;
        QTest::newRow("counting, restarted at once") << int(Run::Counting) << saved << 10250LL;
        // A clock earlier than the save counts as no time away, so the elapsed time never drops
        // below the saved 10250.
        QTest::newRow("counting, clock set back") << int(Run::Counting) << saved - 86400000 << 10250LL;
        QTest::newRow("counting, clock at the epoch") << int(Run::Counting) << qint64(0) << 10250LL;
        // Subtracting the saved instant from this value would overflow 64 bits, so the order of
        // the two has to be settled first.
        QTest::newRow("counting, a clock without bounds back")
            << int(Run::Counting) << std::numeric_limits<qint64>::min() << 10250LL;
        // The time away is capped at MaxInstantMs and then added to the saved 10250 ms.
        QTest::newRow("counting, a clock without bounds ahead")
            << int(Run::Counting) << std::numeric_limits<qint64>::max() << 10250 + session::MaxInstantMs;
        QTest::newRow("paused, an hour away") << int(Run::Paused) << saved + 3600000 << 10250LL;
    }
    void elapsedAt()
    {
        QFETCH(int, run);
        QFETCH(qint64, nowMs);
        QFETCH(qint64, elapsedMs);
        TimerState state = GoodState();
        state.run = Run(run);
        QCOMPARE(session::ElapsedAt(state, nowMs), elapsedMs);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("as libSM and Qt make them")
            << QStringLiteral("10d2c3a4b5e6f000171234567800000012340001") << QStringLiteral("1798761600_123456")
            << QByteArray("10d2c3a4b5e6f000171234567800000012340001_1798761600_123456.state");
        // Two dots are harmless as an id, because the key and suffix joined to them make an
        // ordinary file name; a slash is what could lead out of the folder.
        QTest::newRow("dots and dashes") << QStringLiteral("..") << QStringLiteral("a-b.c") << QByteArray(".._a-b.c.state");
        QTest::newRow("a slash") << QStringLiteral("../x") << QStringLiteral("1") << QByteArray();
        QTest::newRow("a blank") << QStringLiteral("a b") << QStringLiteral("1") << QByteArray();
        QTest::newRow("a newline in the key") << QStringLiteral("a") << QStringLiteral("1\n") << QByteArray();
        QTest::newRow("a letter beyond ASCII") << QStringLiteral("caf\u00e9") << QStringLiteral("1") << QByteArray();
        QTest::newRow("no id") << QString() << QStringLiteral("1") << QByteArray();
        QTest::newRow("no key") << QStringLiteral("a") << QString() << QByteArray();
    }
    void fileName()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(QByteArray, name);
        // Having no file name is folded into an empty one, which is how the refused rows write it.
        QCOMPARE(session::StateFileName(id, key).value_or(QByteArray()), name);
    }

    // The command removes the files it names and no other, whatever the
    // folder is called, and every argument survives Qt's cut to the length
    // in UTF-16 units.
    void discardCommand_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("plain") << QByteArray("state");
        QTest::newRow("blanks, quotes and shell words") << QByteArray("-x \"it's\" $HOME `id`");
        QTest::newRow("accented") << QByteArray("Zo\xc3\xab caf\xc3\xa9");
        QTest::newRow("emoji beside shell words") << QByteArray("\xf0\x9f\x8d\x9e $(id) \"$1\" %s %b");
        // The text holds a literal \0101 and \n, which printf's %b would turn into the letter A
        // and a newline, and ends in a lone backslash.
        QTest::newRow("backslashes and escapes") << QByteArray("\xc3\xa9\\0101\\n\\");
        QTest::newRow("a newline and a tab") << QByteArray("\xc3\xa9\nx\ty");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9");
    }
    void discardCommand()
    {
        QFETCH(QByteArray, folder);
        const QTemporaryDir home;
        // Paths are kept as bytes and used with POSIX calls, since a folder name that is not UTF-8
        // would not survive a QString.
        const QByteArray base = QFile::encodeName(home.path()) + '/';
        QCOMPARE(::mkdir((base + folder).constData(), 0700), 0);
        const QByteArray path = base + folder + "/1abc_1_2.state";
        // This name is the state file's plus one character, so a command matching by prefix or
        // wildcard would delete it as well.
        const QByteArray beside = base + folder + "/1abc_1_2.state2";
        // QTemporaryDir cannot remove a name that is not UTF-8.
        const auto removed = qScopeGuard([&] {
            // The guard also runs when a check below fails. The files go first because rmdir takes
            // only an empty folder; unlinking one that is already gone merely fails. It runs
            // before the destructor of home, which is declared earlier.
            for (const QByteArray &file : {path, path + ".new-1", beside})
                ::unlink(file.constData());
            ::rmdir((base + folder).constData());
        });
        for (const QByteArray &file : {path, path + ".new-1", beside})
            QVERIFY(std::fclose(std::fopen(file.constData(), "w")) == 0);

        const QStringList command = session::DiscardCommand({path + ".new-1", path});
        // The two lengths agree only for pure ASCII: an accented letter is one UTF-16 unit but two
        // UTF-8 bytes, so a cut to the unit count would lose the argument's last byte.
        for (const QString &argument : command)
            QCOMPARE(argument.toUtf8().size(), argument.size());
        QProcess process;
        // QProcess passes the arguments on as they are, with no shell of its own, so any quoting
        // must already be right in the command.
        process.start(command.first(), command.mid(1));
        QVERIFY(process.waitForFinished());
        // A command can complain and still exit with 0, so its error output is checked as well.
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(::access(path.constData(), F_OK) != 0);
        QVERIFY(::access((path + ".new-1").constData(), F_OK) != 0);
        QVERIFY(::access(beside.constData(), F_OK) == 0);
    }
};

TALLYVEX_TEST_GUILESS_MAIN(TestSessionState)
#include "tst_session_state.moc"
