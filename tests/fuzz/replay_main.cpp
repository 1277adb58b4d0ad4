// Runs each fuzz target once over every file in the folders given, as
// TARGET=FOLDER: the seed inputs and every crash kept as a regression case.
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstring>

// Each target is declared under a name of its own, because one program can't link several
// functions with the same C name.
extern "C" int FuzzSettingsInitialize(int *, char ***);
extern "C" int FuzzSettingsOneInput(const uint8_t *data, size_t size);
extern "C" int FuzzParsersOneInput(const uint8_t *data, size_t size);
extern "C" int FuzzSessionOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    // Runs before any input and whichever targets are named, so a settings input never starts
    // without its setup.
    FuzzSettingsInitialize(&argc, &argv);
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString target = arg.section(u'=', 0, 0);
        auto *run = target == QStringLiteral("settings") ? FuzzSettingsOneInput
            : target == QStringLiteral("parsers")        ? FuzzParsersOneInput
            : target == QStringLiteral("session")        ? FuzzSessionOneInput
                                                         : nullptr;
        // An argument without an = is compared whole, so it too can end here unless it is exactly
        // a target's name.
        if (!run) {
            std::fprintf(stderr, "fuzz_replay: unknown target in %s\n", argv[i]);
            return 2;
        }
        const QDir dir(arg.section(u'=', 1));
        // Names that begin with a dot count too; subfolders are not entered.
        for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            const QByteArray bytes = file.readAll();
            // The targets abort when a rule is broken, so returning at all means the input passed,
            // and the closing line can print 0 failed as fixed text.
            run(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++runs;
        }
    }
    std::printf("%d passed, 0 failed\n", runs);
    return 0;
}
