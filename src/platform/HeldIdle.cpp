#include "HeldIdle.h"

#include <algorithm>

HeldIdle::HeldIdle(int seconds, std::function<void()> idle, std::function<void()> active,
                   QObject *parent)
    : QObject(parent), idle(std::move(idle)), active(std::move(active))
{
    idleAgain.setSingleShot(true);
    idleAgain.setInterval(seconds * 1000);
    connect(&idleAgain, &QTimer::timeout, this, [this] {
        if (sessionIsIdle && !held())
            reportIdle();
    });
    // A session has one of them at most; one that is not there costs nothing.
    for (const SessionInhibitor::Register &where :
         {SessionInhibitor::gnomeSession, SessionInhibitor::plasmaPowerManagement})
        inhibitors.push_back(new SessionInhibitor(
            where, [this] { holdsChanged(); }, this));
}

void HeldIdle::sessionIdle()
{
    sessionIsIdle = true;
    if (!held() && !idleAgain.isActive())
        reportIdle();
}

void HeldIdle::sessionActive()
{
    sessionIsIdle = false;
    idleAgain.stop();
    if (idleReported) {
        idleReported = false;
        active();
    }
}

bool HeldIdle::held() const
{
    return std::any_of(inhibitors.begin(), inhibitors.end(),
                       [](const SessionInhibitor *inhibitor) { return inhibitor->holds(); });
}

void HeldIdle::holdsChanged()
{
    // A hold that comes while the saver runs leaves it running: nobody is there to watch
    // what asked for it, and the next input ends the saver as always.
    if (held())
        idleAgain.stop();
    else if (sessionIsIdle && !idleReported)
        idleAgain.start();
}

void HeldIdle::reportIdle()
{
    if (idleReported)
        return;
    idleReported = true;
    idle();
}
