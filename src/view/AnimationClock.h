#pragma once

#include <QElapsedTimer>
#include <set>

// The time that the clouds show: the shader's iTime, half the seconds since the first live
// frame that asked for it, which shows the still's moment, iTime 0. Views that show parts of
// one picture share one, so that their parts are of the same moment: the views draw in
// turns, each on its own tick, and every turn shows one moment.
class AnimationClock {
public:
    // The moment for the next frame of view: the moment of the current turn, or now when
    // view has drawn in this turn already, which starts the next turn.
    float frameTime(const void *view);

private:
    QElapsedTimer elapsed;
    float turnTime = 0.0f;
    // The views that drew the current turn's moment.
    std::set<const void *> drawnThisTurn;
};
