#include "about/AboutFrm.h"

#include "about/AboutLayout.h"
#include "platform/Controls.h"
#include "platform/Twips.h"
#include "resources/AppIcon.h"
#include "startup/ParentForm.h"

#include "resources/VersionInfo.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace about {

namespace {

using platform::MakeLabel;
using platform::PixelsToTwips;
using platform::Place;
using platform::TwipsToPixels;

const QString LegalNotice = QStringLiteral(
    "Warning: this computer program is protected by copyright law and international treaties. Unauthorised "
    "reproduction or distribution of this program, or of any portion of it, may result in severe civil and "
    "criminal penalties, and will be prosecuted to the maximum extent possible under the law.");

QFont Arial(double points)
{
    return platform::LayoutFont(QStringLiteral("Arial"), points, true);
}

// The icon at its natural 32 x 32, from the image that fits the screen's
// device pixel ratio at paint time, so it stays crisp on any screen the
// window is moved to.
class IconPicture : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QPixmap image = resources::AppIconPixmap(width(), devicePixelRatioF());
        const QSizeF size = image.deviceIndependentSize();
        QPainter painter(this);
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
    }
};

QLabel *MakePicture(QWidget *parent, const char *name, int left, int top)
{
    auto *picture = new IconPicture(parent);
    picture->setObjectName(QLatin1String(name));
    // Assistive tools present a label with a picture as a picture; what is
    // painted is the image for the screen.
    picture->setPixmap(resources::AppIconPixmap(32, 1.0));
    picture->setGeometry(TwipsToPixels(left), TwipsToPixels(top), 32, 32);
    return picture;
}

// The label takes the size of its text; Left and Top stay.
void SizeToText(QLabel *label)
{
    label->resize(label->sizeHint());
}

int ControlWidthTw(const QWidget *widget)
{
    return PixelsToTwips(widget->width());
}

void SetLeftTw(QWidget *widget, int left)
{
    widget->move(TwipsToPixels(left), widget->y());
}

} // namespace

AboutFrm::AboutFrm()
    // A title and a close button (Qt gives it a system menu): no minimize
    // or maximize.
    // Without the close button Qt asks window managers for no functions
    // but move and resize, which some ignore with a full set of buttons.
    : Form(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("About"));
    SetClientSizeTw(5775, 4740);
    CreateControls();
    FixSurfaceColours();
    connect(OK, &QPushButton::clicked, this, &AboutFrm::OK_Click);
}

void AboutFrm::CreateControls()
{
    QWidget *client = Client();
    OK = Place(new QPushButton(QStringLiteral("OK"), client), "OK", {2310, 4305, 780, 315});
    OK->setFont(Arial(9.75));
    // Not the window's Enter or Esc button: Enter presses it only while it
    // has the focus, as any focused push button, and Esc never does.
    OK->setAutoDefault(true);
    OK->setDefault(false);

    SSPanel1 = Place(new platform::DrawnFrame(client), "SSPanel1", {855, 135, 4020, 885});
    SSPanel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    SSPanel1->setFont(platform::LayoutFont(QStringLiteral("Arial Narrow"), 9, true));
    SSPanel1->setFocusPolicy(Qt::StrongFocus);
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    Title = MakeLabel(SSPanel1, "Title", QString(), Arial(12), {60, 45, 3855, 270}, centred);
    Compatibility =
        MakeLabel(SSPanel1, "Compatibility", QStringLiteral("  For Microsoft  Windows 3.1, 3.11, NT and 95  "),
                  Arial(8.25), {135, 585, 3690, 210}, centred);
    SizeToText(Compatibility);
    VersionLbl = MakeLabel(SSPanel1, "VersionLbl", QString(), Arial(8.25), {30, 315, 3885, 210}, centred);

    Image2 = MakePicture(client, "Image2", 200, 240);
    CopyRight = MakeLabel(client, "CopyRight", QString(), Arial(8.25), {2250, 1590, 855, 210}, centred);
    Warning = MakeLabel(client, "Warning", LegalNotice, Arial(9), {270, 2970, 5235, 1155});
    Warning->setWordWrap(true);
    Image1 = MakePicture(client, "Image1", 5115, 240);

    // Drawn by us: not every style draws a plain frame's line.
    Line1 = new platform::DrawnFrame(client);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameStyle(QFrame::HLine | QFrame::Plain);
    Line1->setLineWidth(2);
    Line1->setGeometry(TwipsToPixels(735), TwipsToPixels(1530) - 1, TwipsToPixels(4935 - 735), 2);

    Description =
        MakeLabel(client, "Description", QString(), platform::LayoutFont(QStringLiteral("MS Sans Serif"), 8.25, true),
                  {585, 1110, 4470, 300}, centred);

    setTabOrder(SSPanel1, OK);
}

// The window's own grey, its panel, labels and rule keep black on the grey
// in every scheme, where the scheme's text colour could be light. The OK
// button has its own colours from the scheme, as every button has.
void AboutFrm::FixSurfaceColours()
{
    const QColor grey(192, 192, 192), black(0, 0, 0);
    platform::FillBackground(this, grey, black);
    platform::FillBackground(Description, grey, black);
    for (QWidget *surface :
         std::initializer_list<QWidget *>{SSPanel1, Title, Compatibility, VersionLbl, CopyRight, Warning, Line1})
        platform::FixColours(surface, grey, black);
}

void AboutFrm::LoadHandler()
{
    if (startup::ParentForm)
        StayOver(*startup::ParentForm);
    // The layout centres on the outer width, frame included, which the
    // window manager tells only once the window is up.
    SetPlacement([this](QSize outerTw) {
        LayOutControls();
        return CentredOverParent(outerTw);
    });
    Description->setText(QString::fromUtf8(versioninfo::Comments));
    Title->setText(TitleText(versioninfo::ApplicationTitle(), versioninfo::Major, versioninfo::Minor));
    VersionLbl->setText(RevisionText(versioninfo::Revision));
    // A label that sizes itself does so before it is centred.
    CopyRight->setText(QString::fromUtf8(versioninfo::LegalCopyright));
    SizeToText(CopyRight);
    LayOutControls();
    SSPanel1->setFocus(Qt::OtherFocusReason);
}

void AboutFrm::LayOutControls()
{
    const AboutLefts lefts =
        LayOut({WidthTw(), ControlWidthTw(SSPanel1), ControlWidthTw(Title), ControlWidthTw(VersionLbl),
                ControlWidthTw(Compatibility), ControlWidthTw(Description), ControlWidthTw(CopyRight),
                ControlWidthTw(Warning), ControlWidthTw(OK)});
    SetLeftTw(SSPanel1, lefts.panel);
    SetLeftTw(Title, lefts.title);
    SetLeftTw(VersionLbl, lefts.version);
    SetLeftTw(Compatibility, lefts.compatibility);
    SetLeftTw(Description, lefts.description);
    Line1->setGeometry(TwipsToPixels(lefts.lineX1), Line1->y(), TwipsToPixels(lefts.lineX2 - lefts.lineX1),
                       Line1->height());
    SetLeftTw(CopyRight, lefts.copyright);
    SetLeftTw(Warning, lefts.warning);
    SetLeftTw(OK, lefts.ok);
}

QPoint AboutFrm::CentredOverParent(QSize outerTw) const
{
    // Without a parent to centre over, the window stays where it is.
    const platform::Form *parent = startup::ParentForm;
    if (!parent)
        return QPoint(LeftTw(), TopTw());
    return CentredOver(parent->LeftTw(), parent->TopTw(), parent->WidthTw(), parent->HeightTw(), outerTw.width(),
                       outerTw.height());
}

void AboutFrm::ActivateHandler()
{
    Reposition();
    Image1->update();
}

void AboutFrm::OK_Click()
{
    platform::Unload(*this);
}

} // namespace about
