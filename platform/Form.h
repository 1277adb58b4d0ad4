#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenuBar;

namespace platform {

// A top-level window with the lifecycle the program's windows are written
// against: a load handler that runs before the first show, resize, activate
// and close-request handlers, and unloading that destroys the window.
class Form : public QWidget
{
    Q_OBJECT
public:
    ~Form() override;

    bool IsLoaded() const { return m_loaded; }
    bool IsUnloading() const { return m_unloading; }
    bool IsMinimized() const;

    // Outer geometry (frame and title bar included) in screen twips.
    int LeftTw() const;
    int TopTw() const;
    int WidthTw() const;
    int HeightTw() const;
    // Moves the outer frame's top-left corner; the size stays.
    void MoveTw(int leftTw, int topTw);

protected:
    explicit Form(Qt::WindowFlags flags);

    virtual void LoadHandler() { }
    virtual void ResizeHandler() { }
    virtual void ActivateHandler() { }
    virtual void CloseHandler(bool &cancel) { (void)cancel; }

    // The area below the menu bar, where controls are placed in twips.
    QWidget *Client() const { return m_client; }
    QMenuBar *CreateMenuBar();
    void SetClientSizeTw(int widthTw, int heightTw);

    // The rule that places this window by its outer frame, which it does
    // through MoveTw. Before the first map the frame is the one the window
    // manager announced, if it did; the rule runs once more when Qt first
    // learns the real frame and it differs, and never after that, so a
    // window the user has moved stays where it was put.
    void SetPlacement(std::function<void()> place);
    // Where the compositor places windows itself (Wayland), it puts this
    // one over parent.
    void StayOver(Form &parent);

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend void ShowModeless(Form &form);
    friend void Unload(Form &form);

    // The frame as Qt knows it: what the window manager has set on the
    // window, once Qt has heard of a move.
    QMargins QtFrame() const;
    // The frame in logical pixels, at the scale the placement rule reckons
    // with.
    QMargins Frame() const;
    QMargins ServerFrame() const;
    // The frame in the logical pixels of a monitor of this pixel ratio.
    QMargins FrameAt(qreal ratio) const;
    void NoteFrame();
    void FrameAnnounced(QMargins frame);
    void FollowFrame();
    bool OnItsMonitor() const;
    void Reported(QPoint at);
    void CatchUp();
    void KeepFixedSize();
    void FinishShow();

    QWidget *m_client = nullptr;
    QMenuBar *m_menuBar = nullptr;
    std::function<void()> m_placement;
    // The window manager's answer to the request before the first map, in
    // the X server's pixels.
    QMargins m_announced;
    // The frame the last move reckoned with, in the X server's pixels.
    QMargins m_placedWith;
    // The frame as Qt last worked it out, and the pixel ratio it did so at
    // (none yet: 0).
    QMargins m_frame;
    qreal m_frameRatio = 0;
    // While the placement rule runs for a monitor of another scale, its
    // pixel ratio, by which the outer size is reckoned.
    qreal m_sizeRatio = 0;
    // Where the last move sent the client area's corner, and whether the
    // window manager is still to report it there.
    QPoint m_sentAt;
    bool m_sent = false;
    // Where the window system last reported it (none yet: nowhere on any
    // monitor).
    QPoint m_reportedAt = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // Until Qt first knows the real frame.
    bool m_following = true;
    // Loaded, and waiting for the window manager's answer to be shown.
    bool m_showPending = false;
    bool m_loaded = false;
    bool m_unloading = false;
    bool m_closing = false;
    bool m_shownOnce = false;
    bool m_activatedOnce = false;
};

// Loads the form if needed (running its load handler before it is first
// drawn), then shows it, restored if it was minimized, brings it to the
// front and activates it (on Wayland, asks the compositor to). A window
// manager asked for the frame of a new window is given a moment to answer
// first; the show then follows from the event loop.
void ShowModeless(Form &form);
// Destroys the form and removes it from the loaded list. Unloading the
// window whose close request is running completes that close without a
// second close handler. The program ends when the list is empty.
void Unload(Form &form);

int LoadedFormCount();
Form *FirstLoadedForm();

// One program-wide instance per window class, created on first use; a
// window being unloaded counts as gone.
template <class F> F &Instance()
{
    static QPointer<F> instance;
    if (!instance || instance->IsUnloading())
        instance = new F;
    return *instance;
}

} // namespace platform
