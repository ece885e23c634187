#include "AnimationClock.h"

namespace {
constexpr float timeScalePerMs = 0.0005f;
} // namespace

AnimationClock::AnimationClock()
{
    elapsed.start();
}

float AnimationClock::frameTime(const void *view)
{
    if (drawnThisTurn.empty() || drawnThisTurn.count(view) > 0) {
        turnTime = float(elapsed.elapsed()) * timeScalePerMs;
        drawnThisTurn.clear();
    }
    drawnThisTurn.insert(view);
    return turnTime;
}
