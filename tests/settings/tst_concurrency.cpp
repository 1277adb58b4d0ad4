#include "settings/Paths.h"
#include "settings/SettingsFile.h"
#include "settings/Store.h"
#include "tests/settings/StoreClient.h"
#include "tests/support/IsolatedStore.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

using namespace settings;
using namespace storeclient;

// Copies of the store's operations in many processes at once: numbers stay
// distinct, no change is lost, and copies killed at any moment are off the
// count from then on.
class TestConcurrency : public QObject
{
    Q_OBJECT

    using Process = std::unique_ptr<QProcess>;

    static Process Start(const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(STORE_CLIENT), args);
        return process;
    }

    static QByteArray NextLine(QProcess &process)
    {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(20000))
                return "<no answer>";
        return process.readLine().trimmed();
    }

    static QString StoredCount() { return ReadElsewhere(InstancesSection, EntryKey); }

    static std::vector<int> Numbers(std::vector<Process> &holders)
    {
        std::vector<int> numbers;
        for (auto &holder : holders)
            numbers.push_back(NextLine(*holder).toInt());
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    static void Kill(Process &process)
    {
        process->kill();
        process->waitForFinished();
    }

    // The kill points are random; the seed is printed, and taken from
    // TALLYVEX_TEST_SEED when given, so a failure can be replayed.
    QRandomGenerator m_random;

private Q_SLOTS:
    void initTestCase()
    {
        bool given = false;
        const quint32 seed = quint32(qEnvironmentVariableIntValue("TALLYVEX_TEST_SEED", &given));
        const quint32 used = given ? seed : QRandomGenerator::system()->generate();
        qInfo("kill points from seed %u (TALLYVEX_TEST_SEED=%u replays them)", used, used);
        m_random.seed(used);
        QDir(StoreDirectory(AppName())).removeRecursively();
    }

    void manyCopies_countStaysExact()
    {
        constexpr int HolderCount = 32;
        std::vector<Process> holders;
        for (int i = 0; i < HolderCount; ++i)
            holders.push_back(Start({QStringLiteral("hold")}));
        std::vector<int> expected(HolderCount);
        std::iota(expected.begin(), expected.end(), 1);
        QCOMPARE(Numbers(holders), expected);
        QCOMPARE(StoredCount(), QStringLiteral("32"));

        // Copies coming and going, and saving names, while the others run.
        std::vector<Process> workers;
        for (int i = 0; i < 8; ++i)
            workers.push_back(Start({QStringLiteral("rounds"), QStringLiteral("15"), QString::number(i)}));
        for (auto &worker : workers) {
            QVERIFY(worker->waitForFinished(60000));
            QCOMPARE(worker->exitCode(), 0);
            for (const QByteArray &line : worker->readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    QVERIFY2(line.toInt() > HolderCount && line.toInt() <= HolderCount + 8, line.constData());
        }
        QCOMPARE(StoredCount(), QStringLiteral("32"));
        QVERIFY(QRegularExpression(QStringLiteral("^copy \\d round 14$"))
                    .match(ReadElsewhere(EventNameSection, EntryKey))
                    .hasMatch());

        // Killed while idle: the next copy to start repairs the count.
        for (int i = 0; i < 5; ++i)
            Kill(holders[i]);
        holders.erase(holders.begin(), holders.begin() + 5);
        holders.push_back(Start({QStringLiteral("hold")}));
        QCOMPARE(NextLine(*holders.back()), QByteArray("28"));

        // Killed anywhere inside registering, saving or unregistering.
        workers.clear();
        for (int i = 0; i < 8; ++i)
            workers.push_back(Start({QStringLiteral("rounds"), QStringLiteral("100000"), QString::number(i)}));
        for (auto &worker : workers) {
            const int lines = 1 + m_random.bounded(20);
            for (int i = 0; i < lines; ++i)
                NextLine(*worker);
            Kill(worker);
        }
        QVERIFY2(WriteElsewhere(EventNameSection, EntryKey, QStringLiteral("after the kills")),
                 "a write after the kills did not finish");
        holders.push_back(Start({QStringLiteral("hold")}));
        QCOMPARE(NextLine(*holders.back()), QByteArray("29"));

        for (auto &holder : holders)
            holder->closeWriteChannel();
        for (auto &holder : holders) {
            QVERIFY(holder->waitForFinished(20000));
            QCOMPARE(holder->exitCode(), 0);
        }
        QCOMPARE(StoredCount(), QStringLiteral("0"));
        QVERIFY(QDir(StoreDirectory(AppName()) + u'/' + MarkerFolderName).isEmpty());
        QCOMPARE(Run({QStringLiteral("hold")}).out, QByteArray("1\nleft 0\n"));
    }

    // Copies killed inside their writes, 200 times over: the file is never
    // left cut or unreadable, nothing waits on a lock the dead left behind,
    // and the next start counts only the living.
    void killedInsideWrites_leaveTheStoreSound()
    {
        QDir(StoreDirectory(AppName())).removeRecursively();
        const QString file = StoreFilePath(AppName());
        int kills = 0;
        while (kills < 200) {
            std::vector<Process> workers;
            for (int i = 0; i < 8; ++i)
                workers.push_back(Start({QStringLiteral("rounds"), QStringLiteral("100000"), QString::number(i)}));
            for (auto &worker : workers) {
                const int lines = m_random.bounded(4);
                for (int i = 0; i < lines; ++i)
                    NextLine(*worker);
                Kill(worker);
                ++kills;
            }
            QFile settings(file);
            if (settings.exists()) {
                QVERIFY(settings.open(QIODevice::ReadOnly));
                const QByteArray bytes = settings.readAll();
                QVERIFY2(IniText::Parse(bytes).has_value(), bytes.constData());
            }
        }
        // Run() fails a helper that hangs: no lock may be left behind.
        QVERIFY(WriteElsewhere(EventNameSection, EntryKey, QStringLiteral("survivor")));
        QCOMPARE(Run({QStringLiteral("hold")}).out, QByteArray("1\nleft 0\n"));
        QCOMPARE(StoredCount(), QStringLiteral("0"));
    }
};

TALLYVEX_TEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
