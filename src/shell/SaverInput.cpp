#include "SaverInput.h"

#include "WindowSystem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {
constexpr int toleratedMouseMoves = 11;
constexpr int destroyedCheckIntervalMs = 100;
} // namespace

SaverInput::SaverInput(QWidget *window) : QObject(window), window(window)
{
    window->setCursor(QCursor(Qt::BlankCursor));
    window->setFocusPolicy(Qt::StrongFocus);
    window->setMouseTracking(true);
    window->installEventFilter(this);
    // No Wayland client can destroy another's surface.
    if (!WindowSystem::onWayland())
        startTimer(destroyedCheckIntervalMs, Qt::CoarseTimer);
}

void SaverInput::timerEvent(QTimerEvent *)
{
    // A window destroyed by another program takes no input any more: without its end the
    // process would be left with nothing that could end it.
    const QWindow *handle = window->windowHandle();
    if (handle && handle->handle() && !WindowSystem::ownWindowExists(handle->winId()))
        QCoreApplication::quit();
}

bool SaverInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        QCoreApplication::quit();
        break;
    case QEvent::Close:
        // Someone else closed the window: a window manager, or on Windows "End task"
        // (WM_CLOSE). The saver does not end with its last window, as a screen that goes
        // takes its window along; a closed window must end it all the same, or a process
        // would be left that no input reaches. It ends before the window hides, which
        // would only show the desktop for a moment (and under wine take two seconds).
        QCoreApplication::quit();
        event->ignore();
        return true;
    case QEvent::MouseMove:
        if (mouseMoveCount++ >= toleratedMouseMoves)
            QCoreApplication::quit();
        break;
    default:
        break;
    }
    // The window handles every event as before: the saver only listens.
    return QObject::eventFilter(watched, event);
}
