#include "startup/Main.h"
#include "platform/Application.h"
#include "startup/CommandLine.h"

int main(int argc, char **argv)
{
    const startup::CommandLine line = startup::ParseCommandLine(startup::ArgumentList(argc, argv));
    if (const auto status = startup::AnswerWithoutWindow(line, argc, argv))
        return *status;

    std::vector<char *> qtArgv = startup::QtArgv(line, argv);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;
    platform::Application app(qtArgc, qtArgv.data());
    startup::Main();
    return app.exec();
}
