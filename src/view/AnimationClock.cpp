/*
 * Turns a millisecond source into the shader's time and hands out one value until a view asks for
 * it twice.
 */
#include "AnimationClock.h"

#include <QElapsedTimer>
#include <memory>

namespace {
// At pace 1.0, 2000 ms add 1.0 to the moment.
constexpr double timeScalePerMs = 0.0005;
} // namespace

AnimationClock::Milliseconds AnimationClock::steadyMilliseconds()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

AnimationClock::AnimationClock(Milliseconds now) : now(std::move(now)) {}

double AnimationClock::momentAt(qint64 ms) const
{
    return anchorMoment + double(ms - anchorMs) * timeScalePerMs * pace;
}

float AnimationClock::frameTime(const void *view)
{
    if (!started) {
        started = true;
        anchorMs = now();
    }
    // With views A, B, A, the third call reads the clock again.
    if (drawnThisTurn.empty() || drawnThisTurn.count(view) > 0) {
        turnTime = float(momentAt(now()));
        drawnThisTurn.clear();
    }
    drawnThisTurn.insert(view);
    return turnTime;
}

void AnimationClock::setSpeed(double speed)
{
    if (started) {
        const qint64 ms = now();
        // Must come before pace changes: momentAt still multiplies by the old one.
        anchorMoment = momentAt(ms);
        anchorMs = ms;
    }
    pace = speed;
}
