/*
 * Carries on short exchanges with the X server and the window manager over Qt's xcb connection. A
 * frame request first checks that the window manager lists it, then leaves an event filter behind
 * that reads the frame once the property changes, so the answer arrives later through the event
 * loop. The other calls finish without waiting for an event. Each public call looks the connection
 * up anew and does nothing off X11.
 */
#include "platform/x11/FrameExtents.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::x11 {

namespace {

template <class T> std::unique_ptr<T, decltype(&std::free)> Take(T *reply)
{
    return {reply, &std::free};
}

xcb_connection_t *Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    auto reply = Take(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_get_property_reply_t *Property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    // The length counts 32-bit units, so at most 16 KiB come back. A property that is unset or of
    // another type gives a reply with no value, not a null one.
    return xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr);
}

// Sees Qt's X events first, on the GUI thread, and lets Qt handle them all;
// a child of the window it waits for, so it goes with it.
class Answer : public QObject, public QAbstractNativeEventFilter
{
public:
    Answer(QWidget *window, xcb_atom_t extents, std::function<void(QMargins)> answered)
        : QObject(window)
        , m_window(xcb_window_t(window->winId()))
        , m_extents(extents)
        , m_answered(std::move(answered))
    {
        qGuiApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // The cast reads nothing by itself: the event type is tested before any field is touched.
        // The mask drops the bit that marks events sent by a client.
        const auto *e = static_cast<const xcb_property_notify_event_t *>(message);
        if (eventType != "xcb_generic_event_t" || (e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY ||
            e->window != m_window || e->atom != m_extents)
            return false;
        // Taken out before the callback runs, so a second change of the property cannot answer
        // again; the object itself stays until the window goes.
        qGuiApp->removeNativeEventFilter(this);
        auto reply = Take(Property(Connection(), m_window, m_extents, XCB_ATOM_CARDINAL));
        if (reply && xcb_get_property_value_length(reply.get()) == 16) {
            // Left, right, top, bottom.
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
            // QMargins takes left, top, right, bottom: 1, 2, 30, 4 in the property become
            // QMargins(1, 30, 2, 4).
            m_answered(QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])));
        }
        return false;
    }

private:
    xcb_window_t m_window;
    xcb_atom_t m_extents;
    std::function<void(QMargins)> m_answered;
};

} // namespace

bool RequestFrameExtents(QWidget *window, std::function<void(QMargins)> answered)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    auto offered = Take(Property(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM));
    if (!offered)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(offered.get()));
    const int n = xcb_get_property_value_length(offered.get()) / int(sizeof(xcb_atom_t));
    if (std::find(atoms, atoms + n, request) == atoms + n)
        return false;
    // In place before the request goes out, so the change that answers it finds the filter
    // waiting.
    new Answer(window, Atom(c, "_NET_FRAME_EXTENTS"), std::move(answered));
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    return true;
}

void SetIconName(QWidget *window, const QString &name)
{
    xcb_connection_t *c = Connection();
    // winId() would create the native window, so a widget that has none yet is left alone.
    if (!c || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const QByteArray latin1 = name.toLatin1();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING,
                        8, uint32_t(latin1.size()), latin1.constData());
}

bool WindowManagerRuns()
{
    xcb_connection_t *c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto attributes = Take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
    // Only one client at a time can select the redirect on the root. A missing reply counts as a
    // window manager running.
    return !attributes || (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
}

bool TakeFocus(QWidget *window)
{
    xcb_connection_t *c = Connection();
    if (!c)
        return false;
    // The result tells that the request was sent, not that the focus has arrived.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

} // namespace platform::x11
