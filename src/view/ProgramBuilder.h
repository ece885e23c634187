#pragma once

#include "CloudProgram.h"

#include <QString>
#include <atomic>
#include <memory>

class QOpenGLContext;

// Builds the cloud program on a thread of its own, in a context that shares objects with
// the view's, and draws two small frames with it there. Building takes the driver a
// second or more on a slow machine, and many drivers compile the program's machine code
// only at its first draw: done on the thread that reads input, both would hold up the
// key that ends the saver. The second frame tells what a pixel costs.
class ProgramBuilder {
public:
    // Starts at once. The view's context must be current on the calling thread, which
    // is the one that will draw with the program.
    explicit ProgramBuilder(QOpenGLContext *viewContext);
    // A finished build is joined. One still running cannot be stopped inside the driver:
    // it is left to run out, and the process must then end without waiting for it
    // (see anyLeftRunning).
    ~ProgramBuilder();

    enum class Outcome { Running, Built, BuildFailed, NoSharedContext };
    Outcome outcome() const;

    // Once the build has ended, with the view's context current: the program, usable with
    // that context, where a driver that shares no objects between contexts still builds it
    // here, as slowly as it must; null where it did not build, with the driver's log reported.
    std::unique_ptr<CloudProgram> takeProgram();
    // Once Built: what a frame of probePixels() cost in milliseconds.
    double probeMs() const;
    static int probePixels();

    // Whether a build was left running: the driver still works inside the process on a
    // thread that nothing can stop, and tearing down the process's libraries under it
    // would crash it. The process must then end at once, its output written, rather than
    // wait seconds for the build.
    static bool anyLeftRunning();

private:
    struct Build;
    // Shared with the thread; left to it, never freed, when the view goes first.
    Build *build;
};
