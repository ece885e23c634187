#include "PreviewHosting.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

namespace {
// Besides the cloud view's own repaint timer, which starts only once OpenGL works.
constexpr int hostCheckIntervalMs = 1000;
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
    // Every timer tick of the preview, the cloud view's repaint timer included, looks for
    // the host: the end is noticed within one frame while clouds are drawn.
    if (event->type() == QEvent::Show)
        watched->startTimer(hostCheckIntervalMs, Qt::CoarseTimer);
    else if (event->type() == QEvent::Timer && !WindowSystem::exists(hostWindow))
        QCoreApplication::quit();
    return QObject::eventFilter(watched, event);
}
