// Shows what Qt itself takes from a command line: with --list, prints the
// table of Qt's options the program passes on; otherwise makes the
// application object from the arguments as given and prints, one a line,
// the arguments Qt left.
#include "startup/CommandLine.h"
#include "tests/support/IsolatedStore.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const startup::QtOption &option : startup::QtOptions())
            std::printf("%s %d %d %d\n", option.name, option.takesValue, option.valueAfterEqual, option.ignored);
        return 0;
    }
    const testsupport::IsolatedStore store;
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    return 0;
}
