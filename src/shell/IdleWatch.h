#pragma once

#include "IdleSource.h"
#include "SaverChild.h"

#include <memory>

// Starts the saver whenever the session has had no input for a while and nothing holds it
// awake, waits for it to end, and watches again. Shows no window and draws nothing: it
// sleeps until the session's idle source tells it of a change. Where the session offers no
// source, says so in one line and ends the event loop with exit code 1. A saver that runs
// when the watch goes ends with it.
class IdleWatch {
public:
    explicit IdleWatch(int seconds);

private:
    void watch(std::unique_ptr<IdleSource> found);
    void idle();

    const int seconds;
    std::unique_ptr<IdleSource> source;
    SaverChild saver;
    // An idle spell began while the last saver was still ending (slowly, on a busy
    // machine), with no input since: the next saver starts once that one has gone.
    bool idleWhileEnding = false;
};
