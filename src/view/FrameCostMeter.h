#pragma once

#include <QElapsedTimer>
#include <QOpenGLTimerQuery>
#include <memory>

class FramePace;
class QOpenGLContext;

// Tells the pace what one part of the view's frames costs: the GPU's own time where the
// context has timer queries, read a frame or more later so that no frame waits for one;
// otherwise the wall time of a part that is finished before the frame goes on.
class FrameCostMeter {
public:
    // What the pace is told: a part's cost in milliseconds and the pixels given to start.
    using Record = void (FramePace::*)(double costMs, int pixels);

    // With the view's context current.
    FrameCostMeter(QOpenGLContext *context, Record record);
    ~FrameCostMeter();

    // Around the part's GL work; pixels is how many it draws.
    void start(FramePace &pace, int pixels);
    void finish(FramePace &pace);

private:
    const Record record;
    std::unique_ptr<QOpenGLTimerQuery> query;
    bool queryPending = false;
    int measuredPixels = 0;
    QElapsedTimer wallClock;
};
