#pragma once

#include <QMargins>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QString;
class QWidget;

namespace platform {

// What is known at one moment about the frame a window manager puts around
// a top-level window, in root-window pixels.
struct FrameFacts {
    // A window manager runs that publishes _NET_FRAME_EXTENTS.
    bool extentsPublished = false;
    // The window's _NET_FRAME_EXTENTS, once set (also as the answer to
    // _NET_REQUEST_FRAME_EXTENTS before the first map).
    std::optional<QMargins> extents;
    // The window manager's outermost frame window holding the client,
    // border included, once the client has been reparented into one.
    std::optional<QRect> frameWindow;
    QRect client;
    // The client has been mapped at least once: the window manager has
    // taken it in, or there is none.
    bool mapped = false;
};

struct FrameEstimate {
    QMargins margins;
    // The window manager has said its last word on the frame.
    bool settled = false;
};

// The frame to place the window by. Extents come first where they are
// published; elsewhere the reparenting frame window tells the frame. A
// frame that is empty or does not reach round the client is no frame yet.
FrameEstimate EstimateFrame(const FrameFacts &facts);

// Follows what the window manager tells about one window's frame, from the
// X events as they arrive. Elsewhere (Wayland, offscreen) the frame stays
// empty and settled.
class WindowFrame
{
public:
    // changed runs on the user-interface thread after every change of the
    // estimate and after the first map.
    WindowFrame(QWidget *window, std::function<void()> changed);
    ~WindowFrame();
    WindowFrame(const WindowFrame &) = delete;
    WindowFrame &operator=(const WindowFrame &) = delete;

    // Asks the window manager for the frame of the not yet mapped window;
    // true when an answer is to be expected.
    bool RequestExtents();
    // A request was sent and no extents have come since.
    bool AwaitingExtents() const;
    FrameEstimate Estimate() const;
    // The name window managers put under the window's icon.
    void SetIconName(const QString &name);

    struct X11;

private:
    std::unique_ptr<X11> m_x11;
};

} // namespace platform
