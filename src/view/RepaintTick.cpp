/*
 * Turns a frame rate into a whole-millisecond interval and runs the view's timer on it.
 */
#include "RepaintTick.h"

#include <algorithm>

bool RepaintTick::setFrameRate(int framesPerSecond)
{
    // 40 gives 25 ms; 0 or less counts as 1, and rates above 1000 stay at 1 ms.
    const int newInterval = std::max(1, 1000 / std::max(1, framesPerSecond));
    if (newInterval == interval)
        return false;
    interval = newInterval;
    // A running tick takes the new interval at once.
    if (timer.isActive())
        timer.start(interval, Qt::CoarseTimer, view);
    return true;
}

void RepaintTick::start()
{
    if (!timer.isActive())
        timer.start(interval, Qt::CoarseTimer, view);
}
