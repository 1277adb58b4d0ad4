// Starts a program and prints how long it took from exec to its first
// frame, in milliseconds:
//
//   map_wait PROGRAM [ARGS...]   prints "MAPPED FRAME PID"
//
// MAPPED is the first MapNotify of a new top-level window (the window
// manager's frame round the program's window). FRAME is the first time the
// program's own window received drawing: the X server reports it through
// the DAMAGE extension once the program has put its content into the
// window, which it does only after the window is mapped and exposed. Qt
// creates its windows without a background, so the server paints nothing
// into them by itself, and a window manager's drawing into its frame does
// not count: a window counts when its _NET_WM_PID is the program's, and a
// report counts when its box is not empty. On a desktop without a
// compositor that is the moment the user sees the window with its content.
// The program is left running.
//
// With MAP_WAIT_VERBOSE set, the damaged box of that first frame goes to
// stderr (a whole window's flush, not a stray pixel).
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, Free>;

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

long PidOf(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmPid)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return -1;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: map_wait PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "map_wait: cannot open the display\n");
        return 1;
    }
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "map_wait: the display has no DAMAGE extension\n");
        return 1;
    }
    Reply<xcb_damage_query_version_reply_t>(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_atom_t netWmPid = Atom(c, "_NET_WM_PID");
    const bool verbose = std::getenv("MAP_WAIT_VERBOSE") != nullptr;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const pid_t pid = fork();
    if (pid == 0) {
        // The program outlives us; it must not hold our output open.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[1], argv + 1);
        std::_Exit(127);
    }
    double mapped = -1;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const double now = since();
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && mapped < 0) {
            mapped = now;
        } else if (type == XCB_CREATE_NOTIFY) {
            // Every new top-level is watched from its creation on, before
            // anything can be drawn into it; which one is the program's is
            // only known later, when its _NET_WM_PID is set.
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (!created->override_redirect)
                xcb_damage_create(c, xcb_generate_id(c), created->window, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
            xcb_flush(c);
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
            const auto *drawn = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            // Moving the window before it is mapped reports an empty box.
            const bool empty = drawn->area.width == 0 || drawn->area.height == 0;
            if (!empty && PidOf(c, drawn->drawable, netWmPid) == pid) {
                if (verbose)
                    std::fprintf(stderr, "map_wait: first frame %ux%u at %d,%d of a %ux%u window\n", drawn->area.width,
                                 drawn->area.height, drawn->area.x, drawn->area.y, drawn->geometry.width,
                                 drawn->geometry.height);
                std::printf("%.2f %.2f %d\n", mapped, now, int(pid));
                std::free(event);
                return 0;
            }
        }
        std::free(event);
    }
    return 1;
}
