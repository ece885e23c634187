#include "AnimationClock.h"

namespace {
constexpr float timeScalePerMs = 0.0005f;
} // namespace

AnimationClock::AnimationClock()
{
    elapsed.start();
}

float AnimationClock::time() const
{
    return float(elapsed.elapsed()) * timeScalePerMs;
}
