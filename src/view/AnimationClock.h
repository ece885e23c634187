#pragma once

#include <QElapsedTimer>

// The time that the clouds show: the shader's iTime, half the seconds since the clock was
// made. Views that show parts of one picture share one, so that their parts are of the same
// moment.
class AnimationClock {
public:
    AnimationClock();

    float time() const;

private:
    QElapsedTimer elapsed;
};
