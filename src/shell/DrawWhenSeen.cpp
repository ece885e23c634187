#include "DrawWhenSeen.h"

#include "QtCloud.h"
#include "WindowSystem.h"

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
    startTimer(checkIntervalMs, Qt::CoarseTimer);
}

void DrawWhenSeen::timerEvent(QTimerEvent *)
{
    // Not yet a window: nothing to see, and nothing drawn either.
    const QWindow *topLevel = view->window()->windowHandle();
    if (!topLevel)
        return;
    view->setPaused(!WindowSystem::isShown(topLevel->winId()) || WindowSystem::displayAsleep());
}
