/*
 * Works out how wide the window manager's frame is around a window, from X11 properties and window
 * geometry. A single Watcher on Qt's connection sees events before Qt does and finds the X11
 * record they concern; the record rereads the server's state into its facts and then calls
 * changed. EstimateFrame turns those facts into margins plus a flag telling whether they can be
 * taken as final. Without X11 there is no record, and the methods of WindowFrame fall back to
 * fixed answers.
 */
#include "platform/WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QHash>
#include <QString>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace platform {

FrameEstimate EstimateFrame(const FrameFacts &facts)
{
    // A window manager that lists _NET_FRAME_EXTENTS is believed over geometry, even while the
    // property is still missing. Extents read before the map are returned, but with the flag
    // false.
    if (facts.extentsPublished) {
        if (facts.extents && !facts.extents->isNull())
            return {*facts.extents, facts.mapped};
        // Empty extents on a window that sits in a larger frame are a
        // placeholder; the real ones follow.
        const bool framed = facts.frameWindow && *facts.frameWindow != facts.client;
        // Empty margins are final only for a mapped window with no frame window, or with one
        // exactly its own size.
        return {{}, facts.mapped && !framed};
    }
    if (!facts.frameWindow)
        return {{}, facts.mapped};
    const QRect &frame = *facts.frameWindow;
    // A client reaching outside the frame would make at least one margin negative, so no margins
    // are given and the flag stays false.
    if (!frame.contains(facts.client))
        return {{}, false};
    // For a frame at 100,100 of 808x630 and a client at 104,126 of 800x600, this gives left 4, top
    // 26, right 907 - 903 = 4 and bottom 729 - 725 = 4.
    return {QMargins(facts.client.left() - frame.left(), facts.client.top() - frame.top(),
                     frame.right() - facts.client.right(), frame.bottom() - facts.client.bottom()),
            facts.mapped};
}

namespace {

// xcb hands out replies allocated with malloc, which the caller must free; a null reply is held
// without calling free.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T> Reply<T> Take(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// The order must match AtomNames, as both index the atoms array.
enum AtomIndex {
    NetSupported,
    NetFrameExtents,
    NetRequestFrameExtents,
    AtomCount,
};

constexpr std::array<const char *, AtomCount> AtomNames = {"_NET_SUPPORTED", "_NET_FRAME_EXTENTS",
                                                           "_NET_REQUEST_FRAME_EXTENTS"};

// Qt's own connection: the events for its windows pass through here before
// Qt handles them, on the user-interface thread.
class Watcher : public QAbstractNativeEventFilter
{
public:
    static Watcher *Get();

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::array<xcb_atom_t, AtomCount> atoms = {};
    // Neither table owns its records: each record enters itself and must take itself out before it
    // dies.
    QHash<xcb_window_t, WindowFrame::X11 *> clients;
    QHash<xcb_window_t, WindowFrame::X11 *> frames;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    explicit Watcher(xcb_connection_t *c);
};

} // namespace

struct WindowFrame::X11 {
    Watcher *watcher;
    xcb_window_t window;
    std::function<void()> changed;
    FrameFacts facts;
    bool requestSupported = false;
    // Set by RequestExtents and cleared by the next ReadExtents, whatever that finds.
    bool awaiting = false;
    xcb_window_t frame = XCB_WINDOW_NONE;

    X11(Watcher *w, xcb_window_t id, std::function<void()> onChange);
    ~X11();
    void ReadSupported();
    void ReadExtents();
    void FollowParent(xcb_window_t parent);
    void ReadGeometry();
};

namespace {

Watcher::Watcher(xcb_connection_t *c)
    : connection(c)
    , root(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root)
{
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
    // All requests go out before the first reply is waited for, so the atoms cost one round trip,
    // not one each.
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(AtomNames[i])), AtomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        auto reply = Take(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    qGuiApp->installNativeEventFilter(this);
}

Watcher *Watcher::Get()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    // Lives as long as the connection, which is the application's.
    static Watcher *watcher = new Watcher(x11->connection());
    // The static is reached only past the check above, so a call made before the application
    // exists returns null without fixing that answer for later calls.
    return watcher;
}

bool Watcher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client with SendEvent; masking it off handles those
    // like the server's own.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->atom == atoms[NetFrameExtents])
            if (WindowFrame::X11 *w = clients.value(e->window)) {
                w->ReadExtents();
                w->changed();
            }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (WindowFrame::X11 *w = clients.value(e->window)) {
            w->FollowParent(e->parent);
            w->changed();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        WindowFrame::X11 *w = frames.value(e->window);
        if (!w)
            w = clients.value(e->window);
        // Until a frame window is known, moves and resizes of the client cannot alter the margins,
        // so they cost no round trip.
        if (w && w->frame != XCB_WINDOW_NONE) {
            w->ReadGeometry();
            w->changed();
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        // Only the first map is acted on; from then on an estimate can be final.
        if (WindowFrame::X11 *w = clients.value(e->window); w && !w->facts.mapped) {
            w->facts.mapped = true;
            w->ReadGeometry();
            w->changed();
        }
        break;
    }
    default:
        break;
    }
    // Qt handles every event as before.
    return false;
}

} // namespace

WindowFrame::X11::X11(Watcher *w, xcb_window_t id, std::function<void()> onChange)
    : watcher(w)
    , window(id)
    , changed(std::move(onChange))
{
    watcher->clients.insert(window, this);
    ReadSupported();
}

WindowFrame::X11::~X11()
{
    watcher->clients.remove(window);
    if (frame != XCB_WINDOW_NONE)
        watcher->frames.remove(frame);
}

void WindowFrame::X11::ReadSupported()
{
    xcb_connection_t *c = watcher->connection;
    // The length counts 32-bit units, so up to 4096 atoms are read. Without a reply both support
    // flags stay as they were.
    auto reply = Take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, watcher->root, watcher->atoms[NetSupported], XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply)
        return;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < n; ++i) {
        facts.extentsPublished |= atoms[i] == watcher->atoms[NetFrameExtents];
        requestSupported |= atoms[i] == watcher->atoms[NetRequestFrameExtents];
    }
}

void WindowFrame::X11::ReadExtents()
{
    xcb_connection_t *c = watcher->connection;
    auto reply = Take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, watcher->atoms[NetFrameExtents], XCB_ATOM_CARDINAL, 0, 4), nullptr));
    awaiting = false;
    // Four 32-bit values make 16 bytes; any other length counts as no extents. QMargins takes
    // left, top, right, bottom, so values 4, 4, 26, 4 become QMargins(4, 26, 4, 4).
    if (reply && xcb_get_property_value_length(reply.get()) == 16) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        facts.extents = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
    } else {
        facts.extents.reset();
    }
}

void WindowFrame::X11::FollowParent(xcb_window_t parent)
{
    xcb_connection_t *c = watcher->connection;
    // The old frame is forgotten first, so its later events no longer reach this record; a client
    // put back on the root ends up with no frame.
    if (frame != XCB_WINDOW_NONE) {
        watcher->frames.remove(frame);
        frame = XCB_WINDOW_NONE;
    }
    // Some window managers nest the client in a wrapper inside the frame;
    // the frame is the ancestor that sits on the root window.
    while (parent != XCB_WINDOW_NONE && parent != watcher->root) {
        // With the client in wrapper W inside frame F, the first query gives F as the parent of W,
        // the second gives the root as the parent of F, and F is taken.
        auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
        if (!tree)
            break;
        if (tree->parent == watcher->root) {
            frame = parent;
            break;
        }
        parent = tree->parent;
    }
    if (frame != XCB_WINDOW_NONE) {
        watcher->frames.insert(frame, this);
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // The frame belongs to the window manager, so its configure events arrive only once this
        // connection selects them. Event masks are kept per connection, so the window manager's
        // own selection is untouched.
        xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &mask);
    }
    ReadGeometry();
}

void WindowFrame::X11::ReadGeometry()
{
    xcb_connection_t *c = watcher->connection;
    const auto size = xcb_get_geometry(c, window);
    // A window's geometry is relative to its parent, so the client's corner has to be translated
    // to the root. The frame sits directly on the root, and its position needs no translation.
    const auto origin = xcb_translate_coordinates(c, window, watcher->root, 0, 0);
    const auto outer = frame != XCB_WINDOW_NONE ? xcb_get_geometry(c, frame) : xcb_get_geometry_cookie_t{};
    auto sizeReply = Take(xcb_get_geometry_reply(c, size, nullptr));
    auto originReply = Take(xcb_translate_coordinates_reply(c, origin, nullptr));
    // If either reply fails, the client rectangle keeps its last value rather than mixing old and
    // new halves.
    if (sizeReply && originReply)
        facts.client = QRect(originReply->dst_x, originReply->dst_y, sizeReply->width, sizeReply->height);
    if (frame == XCB_WINDOW_NONE) {
        facts.frameWindow.reset();
        return;
    }
    auto outerReply = Take(xcb_get_geometry_reply(c, outer, nullptr));
    // X11 sizes leave out the border while the position is that of its outer corner, so the border
    // is added twice: width 800 with border 2 spans 804.
    if (outerReply)
        facts.frameWindow = QRect(outerReply->x, outerReply->y, outerReply->width + 2 * outerReply->border_width,
                                  outerReply->height + 2 * outerReply->border_width);
    else
        facts.frameWindow.reset();
}

WindowFrame::WindowFrame(QWidget *window, std::function<void()> changed)
{
    // winId creates the native window if there is none yet, so there is an id to watch even before
    // the first show.
    if (Watcher *watcher = Watcher::Get())
        m_x11 = std::make_unique<X11>(watcher, xcb_window_t(window->winId()), std::move(changed));
}

// Defaulted here because unique_ptr needs the complete X11 type to destroy it; that destructor
// clears the Watcher's tables.
WindowFrame::~WindowFrame() = default;

bool WindowFrame::RequestExtents()
{
    if (!m_x11 || !m_x11->requestSupported)
        return false;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = m_x11->window;
    event.type = m_x11->watcher->atoms[NetRequestFrameExtents];
    xcb_connection_t *c = m_x11->watcher->connection;
    // The message goes to the root with the substructure masks, which is how a window manager
    // receives requests from clients. xcb buffers its output, so without the flush the request
    // could sit unsent while the caller waits.
    xcb_send_event(c, 0, m_x11->watcher->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    // The answer comes as a property change on the window.
    m_x11->awaiting = true;
    return true;
}

bool WindowFrame::AwaitingExtents() const
{
    return m_x11 && m_x11->awaiting;
}

FrameEstimate WindowFrame::Estimate() const
{
    // With no X11 there is no answer to wait for, so empty margins count as final at once.
    if (!m_x11)
        return {{}, true};
    return EstimateFrame(m_x11->facts);
}

void WindowFrame::SetIconName(const QString &name)
{
    // Qt sets _NET_WM_ICON_NAME; window managers without EWMH read only the
    // ICCCM name.
    if (!m_x11)
        return;
    // A STRING property holds Latin-1, so characters outside that set do not survive in this name.
    const QByteArray latin1 = name.toLatin1();
    xcb_change_property(m_x11->watcher->connection, XCB_PROP_MODE_REPLACE, m_x11->window, XCB_ATOM_WM_ICON_NAME,
                        XCB_ATOM_STRING, 8, uint32_t(latin1.size()), latin1.constData());
}

} // namespace platform
