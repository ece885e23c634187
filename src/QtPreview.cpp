/*
 * Places a cloud view in the host's window while constructing, and from its first showing has
 * QuitWatch end the process when that window is gone.
 */
#include "QtPreview.h"

#include "QuitWatch.h"

#include <QThread>

namespace {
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
    // Checks at 0, 500 and so on up to 5000 ms, sleeping between, so this blocks the caller for
    // about five seconds at most.
    for (int waitedMs = 0;; waitedMs += hostWaitStepMs) {
        if (WindowSystem::exists(hostWindow))
            return true;
        if (waitedMs >= hostWaitLimitMs)
            return false;
        QThread::msleep(hostWaitStepMs);
    }
}

void QtPreview::showEvent(QShowEvent *event)
{
    QtCloud::showEvent(event);
    // Watched off the GUI thread, so that a frame in progress does not delay the end.
    const WindowSystem::Handle host = hostWindow;
    // Captures a copy of the handle, not the view, which the watching thread could outlive.
    QuitWatch::endWhenFalse([host] { return WindowSystem::exists(host); });
}
