#pragma once

#include <QtGlobal>
#include <functional>
#include <set>

// The time that the clouds show: the shader's iTime, half the seconds since the first live
// frame that asked for it at the flight's own speed, which shows the still's moment, iTime 0.
// Views that show parts of one picture share one, so that their parts are of the same moment:
// the views draw in turns, each on its own tick, and every turn shows one moment.
class AnimationClock {
public:
    // Milliseconds from any fixed point on, never going back.
    using Milliseconds = std::function<qint64()>;
    static Milliseconds steadyMilliseconds();

    explicit AnimationClock(Milliseconds now = steadyMilliseconds());

    // The moment for the next frame of view: the moment of the current turn, or now when
    // view has drawn in this turn already, which starts the next turn.
    float frameTime(const void *view);

    // The flight goes at this multiple of its own pace from now on, on from the moment it
    // has reached: a change never makes the picture jump.
    void setSpeed(double speed);
    double speed() const { return pace; }

private:
    double momentAt(qint64 ms) const;

    const Milliseconds now;
    double pace = 1.0;
    // The moment reached at the clock's start or at the latest change of speed, and when.
    bool started = false;
    double anchorMoment = 0.0;
    qint64 anchorMs = 0;
    float turnTime = 0.0f;
    // The views that drew the current turn's moment.
    std::set<const void *> drawnThisTurn;
};
