#pragma once

#include <QElapsedTimer>
#include <QOpenGLTimerQuery>
#include <memory>

class FramePace;
class QOpenGLContext;

// Tells the pace what the view's frames cost: the GPU's own time where the context has
// timer queries, read a frame or more later so that no frame waits for one; otherwise
// the wall time of a frame that is finished before the next is drawn.
class FrameCostMeter {
public:
    // With the view's context current.
    explicit FrameCostMeter(QOpenGLContext *context);
    ~FrameCostMeter();

    // Around a frame's GL work; pixels is how many the frame draws.
    void start(FramePace &pace, int pixels);
    void finish(FramePace &pace);

private:
    std::unique_ptr<QOpenGLTimerQuery> query;
    bool queryPending = false;
    int measuredPixels = 0;
    QElapsedTimer wallClock;
};
