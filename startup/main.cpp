#include "startup/Main.h"
#include "platform/Application.h"
#include "platform/DisplayPlatform.h"

int main(int argc, char **argv)
{
    platform::ChooseDisplayPlatform(argc, argv);
    platform::Application app(argc, argv);
    startup::Main();
    return app.exec();
}
