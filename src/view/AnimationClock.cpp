#include "AnimationClock.h"

namespace {
constexpr float timeScalePerMs = 0.0005f;
} // namespace

float AnimationClock::frameTime(const void *view)
{
    if (!elapsed.isValid())
        elapsed.start();
    if (drawnThisTurn.empty() || drawnThisTurn.count(view) > 0) {
        turnTime = float(elapsed.elapsed()) * timeScalePerMs;
        drawnThisTurn.clear();
    }
    drawnThisTurn.insert(view);
    return turnTime;
}
