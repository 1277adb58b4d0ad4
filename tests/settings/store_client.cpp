// Runs one of the store's operations and prints the result. Texts travel
// hex-encoded, so any value survives the command line and the pipe.
//   read SECTION KEY            prints the value, or "-" when absent
//   write SECTION KEY VALUE     prints "ok" or "failed"; VALUE "-" reads it from stdin
//   save-name VALUE             saves as the window does, prints "ok" once done
//   restore-name                prints the stored name
//   hold                        registers, prints the number once the stored
//                               count has followed, waits for a line (or end
//                               of input), unregisters, prints "left N" with
//                               the stored count after its own close
//   rounds N ID                 N times: register, save a name, unregister
//   hold-lock MS [count]        takes the store lock (or the count lock), prints
//                               "locked", keeps it MS (MS "-": until a line or
//                               end of input)
//   save-name-held VALUE        asks to save VALUE while this process holds the
//                               store lock, prints "locked", lets go at a line
//                               and prints "ok" once the save is through
//   restore-then-save VALUE     starts as a copy does, prints the name it
//                               restored, saves VALUE at a line as a close does,
//                               prints "ok" once done
//   finish-save VALUE           starts as a copy does, asks to save VALUE,
//                               prints "finishing" and ends as a copy ends
//                               after its close, with its exit status
//   close                       starts and closes as a copy does, prints "closed", waits
//                               for a line (or end of input), then ends without waiting
//   told-to-end WHEN VALUE...   starts as a copy does; at WHEN prints "ready", waits for a
//                               line and is told to end (SIGTERM): "open" before its
//                               close (then prints "told" and waits for a line before
//                               it closes), "closing" right after its close, "saved"
//                               once its saves are made, "held" after its close while
//                               it holds the store lock itself. Its close asks to save each
//                               VALUE in turn. Ends as a copy ends, with its exit status
//   where                       prints the store folder
#include "settings/FileLock.h"
#include "settings/Paths.h"
#include "settings/SettingsFile.h"
#include "settings/Store.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace settings;

static QString Hex(const char *arg)
{
    return QString::fromUtf8(QByteArray::fromHex(arg));
}

static void Print(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

static QByteArray StoredCount()
{
    return ReadSetting(InstancesSection, EntryKey, QStringLiteral("0")).toUtf8();
}

static void WaitForLine()
{
    std::string line;
    std::getline(std::cin, line);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "read" && argc == 4) {
        const QString absent = QStringLiteral("\x01");
        const QString value = ReadSetting(Hex(argv[2]), Hex(argv[3]), absent);
        Print(value == absent ? QByteArray("-") : value.toUtf8().toHex());
    } else if (command == "write" && argc == 5) {
        std::string value = argv[4];
        if (value == "-")
            std::getline(std::cin, value);
        Print(WriteSetting(Hex(argv[2]), Hex(argv[3]), Hex(value.c_str())) ? "ok" : "failed");
    } else if (command == "save-name" && argc == 3) {
        SaveEventName(Hex(argv[2]));
        WaitForPendingWork();
        Print("ok");
    } else if (command == "restore-name") {
        Print(ReadSetting(EventNameSection, EntryKey, QString()).toUtf8().toHex());
    } else if (command == "hold") {
        const qint16 number = AwaitInstanceNumber();
        WaitForPendingWork();
        Print(QByteArray::number(number));
        WaitForLine();
        UnregisterInstance();
        WaitForPendingWork();
        Print("left " + StoredCount());
    } else if (command == "rounds" && argc == 4) {
        const int rounds = std::atoi(argv[2]);
        for (int i = 0; i < rounds; ++i) {
            const qint16 number = AwaitInstanceNumber();
            SaveEventName(QStringLiteral("copy %1 round %2").arg(QString::fromLatin1(argv[3])).arg(i));
            UnregisterInstance();
            WaitForPendingWork();
            Print(QByteArray::number(number));
        }
    } else if (command == "hold-lock" && argc == 4 && std::string(argv[3]) == "count") {
        FileLock lock(CountLockFileName);
        Print(lock.Lock() ? "locked" : "not locked");
        if (std::string(argv[2]) == "-")
            WaitForLine();
        else
            QThread::msleep(std::atoi(argv[2]));
    } else if (command == "hold-lock" && argc == 3) {
        StoreLock lock;
        Print(lock.Held() ? "locked" : "not locked");
        if (std::string(argv[2]) == "-")
            WaitForLine();
        else
            QThread::msleep(std::atoi(argv[2]));
    } else if (command == "save-name-held" && argc == 3) {
        {
            StoreLock lock;
            SaveEventName(Hex(argv[2]));
            Print(lock.Held() ? "locked" : "not locked");
            WaitForLine();
        }
        WaitForPendingWork();
        Print("ok");
    } else if (command == "restore-then-save" && argc == 3) {
        BeginStartup();
        const QString name = RestoreEventName();
        WaitForPendingWork();
        Print(name.toUtf8().toHex());
        WaitForLine();
        SaveEventName(Hex(argv[2]));
        WaitForPendingWork();
        Print("ok");
    } else if (command == "finish-save" && argc == 3) {
        BeginStartup();
        SaveEventName(Hex(argv[2]));
        Print("finishing");
        return FinishBeforeExit(0);
    } else if (command == "close") {
        AwaitInstanceNumber();
        UnregisterInstance();
        Print("closed");
        WaitForLine();
    } else if (command == "told-to-end" && argc >= 3) {
        const std::string when = argv[2];
        const auto close = [&] {
            UnregisterInstance();
            for (int i = 3; i < argc; ++i)
                SaveEventName(Hex(argv[i]));
        };
        AwaitInstanceNumber();
        std::optional<StoreLock> own;
        if (when == "held")
            own.emplace();
        if (when != "open")
            close();
        if (when == "saved")
            WaitForPendingWork();
        Print("ready");
        WaitForLine();
        EndPendingWork(SIGTERM);
        if (when == "open") {
            Print("told");
            WaitForLine();
            close();
        }
        return FinishBeforeExit(0);
    } else if (command == "where") {
        Print(StoreDirectory(AppName()).toUtf8());
    } else {
        std::fprintf(stderr, "store_client: unknown command\n");
        return 2;
    }
    return 0;
}
