#include "platform/Application.h"

#include "platform/Form.h"
#include "platform/Signals.h"

#include "resources/AppIcon.h"
#include "resources/VersionInfo.h"

#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

#include <optional>

namespace platform {

namespace {

// A standard icon of the style's, made only when it is first drawn or
// measured. Making one has Qt load every image format plugin it has (to
// tell that a PNG is a PNG) on the way to the first frame, and the menu
// bar asks for its extension button's icon when it is made: an icon a
// menu bar that fits is never seen with.
class DeferredIconEngine : public QIconEngine
{
public:
    DeferredIconEngine(QPointer<QStyle> style, QStyle::StandardPixmap which)
        : m_style(std::move(style))
        , m_which(which)
    { }

    // An engine is asked in device pixels, and QIcon's own calls take
    // logical ones: each goes through QIcon::pixmap() at the scale it
    // implies, as Qt's own engines do.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, 1.0, mode, state).size();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("tallyvex-deferred"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    QIcon &Icon()
    {
        if (!m_icon)
            m_icon = m_style ? m_style->standardIcon(m_which) : QIcon();
        return *m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QIcon> m_icon;
};

// The desktop's style, with that one icon deferred.
class Style : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new DeferredIconEngine(baseStyle(), which));
    }
};

} // namespace

QStyle *CreateStyle(const QString &name)
{
    QStyle *desktop = QStyleFactory::create(name);
    return desktop ? new Style(desktop) : nullptr;
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Before any widget is made.
    if (QStyle *ours = CreateStyle(style()->name()))
        setStyle(ours);
    setApplicationName(QStringLiteral("tallyvex"));
    // Ties the windows to the installed desktop entry (task bars, docks).
    setDesktopFileName(QLatin1String(versioninfo::ApplicationId));
    setWindowIcon(resources::AppIcon());
    // The program ends when its last window is unloaded, not when the last
    // one happens to be hidden.
    setQuitOnLastWindowClosed(false);

    connect(new Signals(this), &Signals::Received, this, [this](int signalNumber) {
        if (Form *form = FirstLoadedForm())
            form->close();
        else
            Q_EMIT EndRequested(signalNumber);
    });
    connect(this, &QCoreApplication::aboutToQuit, this, &Application::CloseRemainingForms);
}

void Application::CloseRemainingForms()
{
    // A quit that did not come through a window (the session manager ending
    // the session): close the windows now, so their close handlers run.
    while (Form *form = FirstLoadedForm()) {
        form->close();
        if (form == FirstLoadedForm())
            Unload(*form);
    }
}

} // namespace platform
