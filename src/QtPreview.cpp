#include "QtPreview.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// Besides the view's own repaint timer, which starts only once OpenGL works.
constexpr int hostCheckIntervalMs = 1000;
constexpr int hostWaitStepMs = 500;
constexpr int hostWaitLimitMs = 5000;
} // namespace

QtPreview::QtPreview(WindowSystem::Handle hostWindow, QWidget *parent)
    : QtCloud(parent), hostWindow(hostWindow)
{
    setWindowFlags(Qt::FramelessWindowHint);
    WindowSystem::setParent(winId(), hostWindow);
    const WindowSystem::Size hostSize = WindowSystem::clientSize(hostWindow);
    move(0, 0);
    resize(hostSize.width, hostSize.height);
}

bool QtPreview::waitForHostWindow(WindowSystem::Handle hostWindow)
{
    for (int waitedMs = 0;; waitedMs += hostWaitStepMs) {
        if (WindowSystem::exists(hostWindow))
            return true;
        if (waitedMs >= hostWaitLimitMs)
            return false;
        QThread::msleep(hostWaitStepMs);
    }
}

void QtPreview::timerEvent(QTimerEvent *event)
{
    QtCloud::timerEvent(event);
    if (!WindowSystem::exists(hostWindow))
        QCoreApplication::quit();
}

void QtPreview::showEvent(QShowEvent *event)
{
    QtCloud::showEvent(event);
    startTimer(hostCheckIntervalMs, Qt::CoarseTimer);
}
