#include "SaverInput.h"

#include "ToolkitStart.h"
#include "WindowSystem.h"

#include <QApplication>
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
    // The window takes the keyboard's focus when it is activated, but a click does not ask
    // for it: the toolkit would ask the window system to activate a window that lacks it,
    // which a Wayland compositor refuses with a warning, before the click ends the saver.
    window->setFocusPolicy(Qt::TabFocus);
    window->setMouseTracking(true);
    window->installEventFilter(this);
    // No Wayland client can destroy another's surface. On X11 the window's destruction comes
    // as an event of the window system's watch, the first look listens for it: nothing wakes
    // the saver meanwhile. Windows tells it in no notice of that watch.
    if (WindowSystem::onWayland())
        return;
    told = WindowSystem::watch(WindowSystem::WindowGone, [this] {
        QMetaObject::invokeMethod(this, &SaverInput::lookForDestruction, Qt::QueuedConnection);
    });
    if (told == 0)
        startTimer(destroyedCheckIntervalMs, Qt::CoarseTimer);
}

SaverInput::~SaverInput()
{
    if (told != 0)
        WindowSystem::unwatch(told);
}

// Before the event loop returns and the program takes down its views and their contexts,
// which on a machine without a GPU takes a good part of a second. The toolkit's own state of
// the windows is left as it is: their teardown is the same as ever.
void SaverInput::endSaver()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        const QWindow *handle = window->windowHandle();
        if (window->isVisible() && handle && handle->handle())
            WindowSystem::withdraw(handle->winId());
    }
    QCoreApplication::quit();
}

void SaverInput::timerEvent(QTimerEvent *)
{
    lookForDestruction();
}

void SaverInput::lookForDestruction()
{
    // A window destroyed by another program takes no input any more: without its end the
    // process would be left with nothing that could end it.
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->handle() || WindowSystem::ownWindowExists(handle->winId()))
        return;
    // With the display every window goes: that is no window another program destroyed.
    if (WindowSystem::displayLost())
        ToolkitStart::endForLostDisplay();
    QCoreApplication::quit();
}

bool SaverInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        endSaver();
        break;
    case QEvent::Close:
        // A layer surface is closed only by the compositor, as its output goes (KWin says so
        // before the output itself goes): the window goes with its screen, and the saver
        // runs on over the others.
        if (WindowSystem::session() == WindowSystem::Session::WaylandOverlay) {
            event->ignore();
            return true;
        }
        // Someone else closed the window: a window manager, or on Windows "End task"
        // (WM_CLOSE). The saver does not end with its last window, as a screen that goes
        // takes its window along; a closed window must end it all the same, or a process
        // would be left that no input reaches.
        endSaver();
        event->ignore();
        return true;
    case QEvent::MouseMove:
        if (mouseMoveCount++ >= toleratedMouseMoves)
            endSaver();
        break;
    case QEvent::Show:
        // The native window exists now: the first look starts to listen to it.
        if (told != 0)
            lookForDestruction();
        break;
    default:
        break;
    }
    // The window handles every event as before: the saver only listens.
    return QObject::eventFilter(watched, event);
}
