#pragma once

#include <QBasicTimer>

class QObject;

// When a view draws: a coarse timer at the frame rate chosen, whose ticks reach the view's
// timerEvent. It runs only while the view has something to do on it (the program's build,
// a flight that someone may see), so that a view that waits wakes for nothing.
class RepaintTick {
public:
    explicit RepaintTick(QObject *view) : view(view) {}

    int intervalMs() const { return interval; }
    // At most this many frames a second, from the next tick on; false where that changes
    // nothing.
    bool setFrameRate(int framesPerSecond);

    // Starts the tick unless it runs already.
    void start();
    void stop() { timer.stop(); }
    bool isRunning() const { return timer.isActive(); }

private:
    QObject *const view;
    // The tick unless the user chose fewer frames a second.
    int interval = 25;
    QBasicTimer timer;
};
