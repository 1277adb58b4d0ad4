/*
 * Builds the controls in the constructor, fills in the version texts on load, then centres
 * controls by their widths and the window over its parent.
 */
#pragma once

#include "platform/Form.h"

class QFrame;
class QLabel;
class QPushButton;

namespace about {

// Title, version, revision and legal texts, centred over the timer window.
class AboutFrm : public platform::Form
{
    Q_OBJECT
public:
    AboutFrm();

protected:
    void LoadHandler() override;
    void ActivateHandler() override;

private:
    void CreateControls();
    // Must follow CreateControls, since it recolours the widgets made there.
    void FixSurfaceColours();
    QPoint CentredOverParent(QSize outerTw) const;
    // Can run repeatedly: it works from current widths and keeps vertical positions.
    void LayOutControls();
    void OK_Click();

    // The controls belong to their Qt parents, which delete them.
    QPushButton *OK = nullptr;
    QFrame *SSPanel1 = nullptr;
    QLabel *Title = nullptr;
    QLabel *Compatibility = nullptr;
    QLabel *VersionLbl = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *CopyRight = nullptr;
    QLabel *Warning = nullptr;
    QLabel *Image1 = nullptr;
    QFrame *Line1 = nullptr;
    QLabel *Description = nullptr;
};

} // namespace about
