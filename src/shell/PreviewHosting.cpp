#include "PreviewHosting.h"

#include "ToolkitStart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace {
constexpr int hostWaitStepMs = 500;
constexpr int hostWaitLimitMs = 5000;
constexpr int hostCheckIntervalMs = 100;
} // namespace

PreviewHosting::PreviewHosting(QWidget *preview, WindowSystem::Handle hostWindow)
    : QObject(preview), preview(preview), hostWindow(hostWindow)
{
    preview->setWindowFlags(Qt::FramelessWindowHint);
    // Never activated when shown: the host's program keeps the foreground and the focus.
    preview->setAttribute(Qt::WA_ShowWithoutActivating);
    // Sized before it is embedded: a host that looks at its new child at once must find it
    // filling the client area, not at the toolkit's default size.
    const WindowSystem::Size hostSize = WindowSystem::clientSize(hostWindow);
    preview->setGeometry(0, 0, hostSize.width, hostSize.height);
    // The toolkit's own way into a window of another program: the host, as a window the
    // toolkit did not make, becomes the parent of the preview's window before it is shown,
    // clipped to the host. The toolkit sets the child's style only after giving it the
    // parent, which a host that looks at once sees half done (on Windows WS_POPUP still
    // set): the style comes first. The host's stand-in owns the preview's window, so it
    // must go after the preview: the application object deletes it last. Deleting it
    // leaves the host as it is.
    QWindow *host = QWindow::fromWinId(WId(hostWindow));
    static_cast<QObject *>(host)->setParent(QCoreApplication::instance());
    WindowSystem::prepareAsChild(preview->winId());
    preview->windowHandle()->setParent(host);
    preview->installEventFilter(this);
}

PreviewHosting::~PreviewHosting()
{
    if (told != 0)
        WindowSystem::unwatch(told);
}

bool PreviewHosting::waitForHostWindow(WindowSystem::Handle hostWindow)
{
    for (int waitedMs = 0;; waitedMs += hostWaitStepMs) {
        if (WindowSystem::exists(hostWindow))
            return true;
        if (waitedMs >= hostWaitLimitMs)
            return false;
        QThread::msleep(hostWaitStepMs);
    }
}

bool PreviewHosting::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !following) {
        following = true;
        told = WindowSystem::watch(WindowSystem::WindowGone | WindowSystem::HostResized, [this] {
            QMetaObject::invokeMethod(this, &PreviewHosting::followHost, Qt::QueuedConnection);
        });
        if (told == 0)
            startTimer(hostCheckIntervalMs, Qt::CoarseTimer);
        // The first look listens to the host: whatever changes from then on is told. From
        // the event loop, which a quit before it starts would not end.
        QMetaObject::invokeMethod(this, &PreviewHosting::followHost, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void PreviewHosting::timerEvent(QTimerEvent *)
{
    followHost();
}

void PreviewHosting::followHost()
{
    if (!WindowSystem::watchedExists(hostWindow)) {
        // With the display every window goes, the host's first where the toolkit has not
        // noticed yet: that is no host that closed.
        if (WindowSystem::displayLost())
            ToolkitStart::endForLostDisplay();
        QCoreApplication::quit();
        return;
    }
    const WindowSystem::Size size = WindowSystem::watchedClientSize(hostWindow);
    if (size.width == 0 || size.height == 0 || QSize(size.width, size.height) == preview->size())
        return;
    // With the position: the toolkit takes the embedded window for a top-level one, whose
    // position it learns in root coordinates, and would send that as one inside the host.
    preview->setGeometry(0, 0, size.width, size.height);
}
