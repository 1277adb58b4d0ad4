#include "startup/Main.h"
#include "platform/Application.h"

int main(int argc, char **argv)
{
    platform::Application app(argc, argv);
    startup::Main();
    return app.exec();
}
