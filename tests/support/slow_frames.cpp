// A preload that makes the Wayland plugin's frame thread slow, as on a
// machine where that thread is descheduled at the wrong moment.
//
//   TALLYVEX_SLOW_FRAME_MS=N   every wl_proxy_destroy made off the main
//                              thread waits N ms first; Qt's frame thread
//                              makes one in each frame callback it answers
//
// LD_PRELOAD=.../libtallyvex_slow_frames.so program. Under AddressSanitizer
// add verify_asan_link_order=0 to ASAN_OPTIONS.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

struct wl_proxy;

extern "C" void wl_proxy_destroy(wl_proxy *proxy)
{
    // Qt loads libwayland-client with its plugin, out of the global scope
    // RTLD_NEXT searches.
    static const auto next = reinterpret_cast<void (*)(wl_proxy *)>(
        dlsym(dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD), "wl_proxy_destroy"));
    static const long ms = [] {
        const char *text = std::getenv("TALLYVEX_SLOW_FRAME_MS");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    if (ms > 0 && syscall(SYS_gettid) != getpid()) {
        timespec left{ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) == -1 && errno == EINTR) {
        }
    }
    next(proxy);
}
