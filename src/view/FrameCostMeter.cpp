/*
 * Times one part of a frame and hands the cost to the pace through the member function chosen at
 * construction. Calls come in pairs, start then finish; with a timer query, a result is picked up
 * by a later start.
 */
#include "FrameCostMeter.h"

#include "FramePace.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

FrameCostMeter::FrameCostMeter(QOpenGLContext *context, Record record) : record(record)
{
    if (context->format().version() >= qMakePair(3, 3) ||
        context->hasExtension(QByteArrayLiteral("GL_ARB_timer_query"))) {
        query = std::make_unique<QOpenGLTimerQuery>();
        if (!query->create())
            query.reset();
    }
}

FrameCostMeter::~FrameCostMeter() = default;

void FrameCostMeter::start(FramePace &pace, int pixels)
{
    if (pace.isFixed())
        return;
    if (query) {
        // One query is in flight at a time: a frame that starts before the GPU has got
        // through the measured one goes unmeasured.
        if (queryPending) {
            if (!query->isResultAvailable())
                return;
            (pace.*record)(double(query->waitForResult()) / 1e6, measuredPixels);
            queryPending = false;
        }
        // Kept until the result is read, by which time the frame being drawn may have another
        // size.
        measuredPixels = pixels;
        query->begin();
        return;
    }
    measuredPixels = pixels;
    wallClock.start();
}

void FrameCostMeter::finish(FramePace &pace)
{
    if (pace.isFixed())
        return;
    if (query) {
        // Still pending here means that start began no query for this frame, so there is none to
        // end.
        if (!queryPending) {
            query->end();
            queryPending = true;
        }
        return;
    }
    // GL calls may return before the GPU has done the work; waiting makes the clock cover it.
    QOpenGLContext::currentContext()->functions()->glFinish();
    (pace.*record)(double(wallClock.nsecsElapsed()) / 1e6, measuredPixels);
}
