#include "startup/StartSpeed.h"

#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QThread>

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

#include <memory>
#include <optional>
#include <system_error>

namespace startup {

namespace {

// A new thread starts on the CPU of the thread that made it, and the
// scheduler leaves that one waiting behind it for milliseconds rather than
// moving either to an idle CPU: seen as 4 ms added to QApplication's 17.
// The job moves off at once, and leaves the GUI thread its CPU.
void LeaveTheStartersCpu(int startersCpu)
{
    cpu_set_t allowed;
    if (startersCpu < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
        !CPU_ISSET(startersCpu, &allowed))
        return;
    CPU_CLR(startersCpu, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

} // namespace

EarlyWork::EarlyWork()
{
    QThread::currentThread();
}

// The jthreads join as they go.
EarlyWork::~EarlyWork() = default;

std::shared_future<void> EarlyWork::Start(std::function<void()> job)
{
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(job));
    std::shared_future<void> done = task->get_future().share();
    try {
        m_threads.emplace_back([task, cpu = sched_getcpu()] {
            // Told apart from Qt's threads in a debugger, top or a trace.
            pthread_setname_np(pthread_self(), ThreadName);
            LeaveTheStartersCpu(cpu);
            (*task)();
        });
    } catch (const std::system_error &) {
        // No thread to be had (a limit on processes): the job runs here and
        // now, as it would have without a thread.
        (*task)();
    }
    return done;
}

void LoadFontConfiguration()
{
    FcInit();
}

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

} // namespace startup
