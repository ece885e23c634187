#include "PreviewHosting.h"

#include "QuitWatch.h"

#include <QEvent>
#include <QThread>
#include <QWidget>

namespace {
constexpr int hostWaitStepMs = 500;
constexpr int hostWaitLimitMs = 5000;
} // namespace

PreviewHosting::PreviewHosting(QWidget *preview, WindowSystem::Handle hostWindow)
    : QObject(preview), hostWindow(hostWindow)
{
    preview->setWindowFlags(Qt::FramelessWindowHint);
    // Sized before it is embedded: a host that looks at its new child at once must find
    // it filling the client area, not at the toolkit's default size.
    const WindowSystem::Size hostSize = WindowSystem::clientSize(hostWindow);
    preview->move(0, 0);
    preview->resize(hostSize.width, hostSize.height);
    WindowSystem::setParent(preview->winId(), hostWindow);
    preview->installEventFilter(this);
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
    // Watched off the GUI thread, so that a frame in progress does not delay the end.
    if (event->type() == QEvent::Show) {
        const WindowSystem::Handle host = hostWindow;
        QuitWatch::endWhenFalse([host] { return WindowSystem::exists(host); });
    }
    return QObject::eventFilter(watched, event);
}
