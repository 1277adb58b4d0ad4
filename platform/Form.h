#pragma once

#include "platform/Placement.h"
#include "platform/Twips.h"

#include <QPointer>
#include <QWidget>

class QMenuBar;

namespace platform {

namespace x11 {
class MixedScale;
}

// A top-level window with the life the program's windows are written
// against: a load handler that runs before the first show; resize,
// activate and close-request handlers; unloading that destroys it.
class Form : public QWidget
{
    Q_OBJECT
public:
    ~Form() override;

    bool IsLoaded() const { return m_loaded; }
    bool IsUnloading() const { return m_unloading; }

    // Outer geometry (frame and title bar included) in screen twips. The
    // size is the layout's: Qt's geometry can lag a change of scale.
    int LeftTw() const { return PixelsToTwips(geometry().x() - Frame().left()); }
    int TopTw() const { return PixelsToTwips(geometry().y() - Frame().top()); }
    int WidthTw() const { return PixelsToTwips(minimumWidth() + Frame().left() + Frame().right()); }
    int HeightTw() const { return PixelsToTwips(minimumHeight() + Frame().top() + Frame().bottom()); }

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

    // The rule that places this window by its outer frame, applied at once,
    // by Reposition(), and once more if the first frame Qt learns differs
    // from the one placed with; never after, so a moved window stays put.
    void SetPlacement(PlacementRule rule);
    void Reposition();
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

    QMargins Frame() const { return m_serverFrame / devicePixelRatioF(); }
    void NoteFrame();
    void SendTo(QPoint clientAt);
    void FinishShow();
    void Settle();

    QWidget *m_client = nullptr;
    x11::MixedScale *m_mixedScale = nullptr;
    PlacementRule m_rule;
    // In the X server's pixels: the window manager's answer before the first
    // map, then what Qt knows; and the one placed with last.
    QMargins m_serverFrame, m_placedWith;
    QPoint m_normalAt; // the client corner at the fixed size, last reported
    bool m_following = true; // until Qt first knows the real frame
    bool m_showPending = false; // asked for, not yet done (the frame awaited)
    bool m_loaded = false, m_unloading = false, m_closing = false, m_shownOnce = false;
    bool m_settled = false; // unloaded on Wayland, no frame of it outstanding
};

// Loads the form if needed (its load handler runs before it is first
// drawn), then shows, restores, raises and activates it; a new window's
// show waits a moment for the window manager's frame.
void ShowModeless(Form &form);
// Destroys the form; inside its close request it completes that close with
// no second handler. The program ends when no form is loaded.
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
