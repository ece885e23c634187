#include "DrawWhenSeen.h"

#include "QtCloud.h"
#include "WindowSystem.h"

#include <QEvent>
#include <QWindow>

namespace {
// As often as a view draws at most: a view seen again draws its next frame at once.
constexpr int checkIntervalMs = 25;
} // namespace

void DrawWhenSeen::watch(QWidget *window)
{
    if (WindowSystem::onWayland())
        return;
    QList<QtCloud *> views = window->findChildren<QtCloud *>();
    if (auto *view = qobject_cast<QtCloud *>(window))
        views.append(view);
    for (QtCloud *view : qAsConst(views))
        new DrawWhenSeen(view);
}

DrawWhenSeen::DrawWhenSeen(QtCloud *view) : QObject(view), view(view)
{
    told = WindowSystem::watch(WindowSystem::SeenChanged, [this] { lookSoon(); });
    if (told == 0 || !WindowSystem::coverIsTold())
        startTimer(checkIntervalMs, Qt::CoarseTimer);
    // The window's native window is made, or made anew, after this: the window system can
    // tell of a window only once it exists.
    view->window()->installEventFilter(this);
    look();
}

DrawWhenSeen::~DrawWhenSeen()
{
    if (told != 0)
        WindowSystem::unwatch(told);
}

bool DrawWhenSeen::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::WinIdChange)
        lookSoon();
    return false;
}

void DrawWhenSeen::timerEvent(QTimerEvent *)
{
    // Where something tells, only what nothing tells is asked.
    if (told == 0)
        look();
    else
        pauseUnlessSeen();
}

void DrawWhenSeen::look()
{
    // Not yet a window: nothing to see, and nothing drawn either.
    const QWindow *topLevel = view->window()->windowHandle();
    if (!topLevel)
        return;
    shownAsTold = WindowSystem::isShown(topLevel->winId()) && !WindowSystem::displayAsleep();
    pauseUnlessSeen();
}

void DrawWhenSeen::pauseUnlessSeen()
{
    const QWindow *topLevel = view->window()->windowHandle();
    if (!topLevel)
        return;
    view->setPaused(!shownAsTold ||
                    (!WindowSystem::coverIsTold() && WindowSystem::isCovered(topLevel->winId())));
}

void DrawWhenSeen::lookSoon()
{
    // Queued to this object: a call still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        this, [this] { look(); }, Qt::QueuedConnection);
}
