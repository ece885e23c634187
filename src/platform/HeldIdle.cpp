#include "HeldIdle.h"

#include <algorithm>

HeldIdle::HeldIdle(int seconds, std::function<void()> idle, std::function<void()> active,
                   QObject *parent)
    : QObject(parent), idle(std::move(idle)), active(std::move(active))
{
    idleAgain.setSingleShot(true);
    // A coarse timer may fire a twentieth early: the saver would come before the idle time.
    idleAgain.setTimerType(Qt::PreciseTimer);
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
    // Without a session bus there is nothing to wait for.
    allAnswered = answered();
}

void HeldIdle::sessionIdle()
{
    sessionIsIdle = true;
    if (allAnswered && !held() && !idleAgain.isActive())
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

bool HeldIdle::answered() const
{
    return std::all_of(inhibitors.begin(), inhibitors.end(),
                       [](const SessionInhibitor *inhibitor) { return inhibitor->answered(); });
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
    // The first answers: the idle time that has passed meanwhile counts.
    if (!allAnswered) {
        allAnswered = answered();
        if (allAnswered && sessionIsIdle && !held())
            reportIdle();
        return;
    }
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
