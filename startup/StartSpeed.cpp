#include "startup/StartSpeed.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QThread>

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

namespace startup {

std::shared_future<void> StartEarly(std::function<void()> job)
{
    // Qt takes the first thread that asks for its thread data as its main
    // thread: this one asks before the job can.
    QThread::currentThread();
    try {
        return std::async(std::launch::async, [job, cpu = sched_getcpu()] {
            pthread_setname_np(pthread_self(), "tallyvex-early");
            // A new thread starts on its maker's CPU, where the scheduler left
            // the GUI thread waiting behind it: 4 ms added to QApplication's 17.
            cpu_set_t allowed;
            if (cpu >= 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
                CPU_CLR(cpu, &allowed);
                sched_setaffinity(0, sizeof allowed, &allowed); // an empty set, if it was the only CPU, is refused
            }
            job();
        }).share();
    } catch (const std::system_error &) { // no thread to be had; the job was copied, so it is here
        const std::shared_future<void> done = std::async(std::launch::deferred, job).share();
        done.wait();
        return done;
    }
}

void LoadFontConfiguration()
{
    FcInit();
}

namespace {

// The style's icon, made at its first use. An engine is asked in device
// pixels and QIcon in logical ones: each call goes through QIcon at the
// scale it implies, as Qt's own engines do.
class DeferredIcon : public QIconEngine
{
public:
    explicit DeferredIcon(QStyle *style)
        : m_style(style)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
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
    QIconEngine *clone() const override { return new DeferredIcon(*this); }

private:
    QIcon &Icon()
    {
        if (m_icon.isNull() && m_style)
            m_icon = m_style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QIcon m_icon;
};

class Style : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton)
            return QIcon(new DeferredIcon(baseStyle()));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

QStyle *CreateStyle(const QString &name)
{
    return new Style(QStyleFactory::create(name));
}

} // namespace startup
