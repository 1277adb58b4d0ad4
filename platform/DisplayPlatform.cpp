/*
 * Decides from the environment and the command line whether to force Qt onto X11, and if so sets
 * the variable Qt reads at startup.
 */
#include "platform/DisplayPlatform.h"

#include <cstring>

namespace platform {

namespace {

// Qt takes "-platform NAME" and its double-dash spelling.
bool PlatformOnCommandLine(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Skips one dash, so "--platform" compares equal to "-platform".
        if (std::strncmp(arg, "--", 2) == 0)
            ++arg;
        if (std::strcmp(arg, "-platform") == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray PlatformToForce(const QByteArray &waylandDisplay, const QByteArray &display, const QByteArray &qpaPlatform,
                           int argc, const char *const *argv)
{
    // A choice already made in either place wins over the session check below.
    if (!qpaPlatform.isEmpty() || PlatformOnCommandLine(argc, argv))
        return {};
    if (waylandDisplay.isEmpty() || display.isEmpty())
        return {};
    return QByteArrayLiteral("xcb");
}

void ChooseDisplayPlatform(int argc, const char *const *argv)
{
    const QByteArray platform =
        PlatformToForce(qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"), qgetenv("QT_QPA_PLATFORM"), argc, argv);
    // An empty answer leaves the environment untouched.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace platform
