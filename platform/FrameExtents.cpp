/*
 * Blocks the caller while it asks the X11 window manager how wide a frame it will draw.
 * RequestFrameExtents looks up the two atoms, checks that the root window lists the request as
 * supported, sends it as a client message and then polls the window's property until four values
 * appear or the deadline passes. Each way of failing ends in empty margins, so a caller cannot
 * tell a refusal from a window without a frame.
 */
#include "platform/FrameExtents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <time.h>

namespace platform {

namespace {

// xcb hands out replies allocated with malloc and owned by the caller, so they are released with
// free, not delete.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    // The 1 asks for the atom only if it already exists. A name no client has registered therefore
    // gives XCB_ATOM_NONE and is not created by the question.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool Supported(xcb_connection_t *c, xcb_window_t root, xcb_atom_t atom)
{
    const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || atom == XCB_ATOM_NONE)
        return false;
    // The length counts 32-bit units, so up to 4096 atoms are read.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr),
        &std::free);
    if (!reply)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < n; ++i)
        if (atoms[i] == atom)
            return true;
    return false;
}

} // namespace

QMargins RequestFrameExtents(QWidget *window, int deadlineMs)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return {};
    xcb_connection_t *c = x11->connection();
    // winId() creates the native window if there is none yet; the request needs an id even though
    // nothing is mapped.
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (!Supported(c, root, request))
        return {};

    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = request;
    // Sent to the root with the substructure masks, the event reaches the window manager, which
    // listens there, and not the window itself.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);

    // The answer is a property on the window; it usually comes within a
    // round trip to the window manager.
    QElapsedTimer clock;
    clock.start();
    // The property is read before the clock is checked, so even a deadline of 0 gets one look.
    do {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr),
            &std::free);
        // Four 32-bit values make 16 bytes; a property not set yet has length 0 and keeps the loop
        // going.
        if (reply && xcb_get_property_value_length(reply.get()) == 16) {
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
            // The property's order is left, right, top, bottom: 4, 4, 28, 5 becomes QMargins(4,
            // 28, 4, 5).
            return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, top, right, bottom
        }
        // A tenth of a millisecond between reads.
        const timespec pause{0, 100'000L};
        ::nanosleep(&pause, nullptr);
    } while (clock.elapsed() < deadlineMs);
    return {};
}

} // namespace platform
