#pragma once

#include "SkyvaneRun.h"

#include <QProcessEnvironment>
#include <QVector>
#include <optional>

// What the diagnostic executable says of each view's frames, read by tests that watch
// drawing stop and start again.

// The environment of a run started by hand (no screensaver daemon's window), with a
// frame report every half second.
QProcessEnvironment frameReportingEnvironment();
// One view's report of the last half second.
struct FrameReport {
    int frames = 0;
    double renderScale = 0.0;
    // The view's repaint tick: the frame rate it aims at.
    int frameIntervalMs = 0;
};
// The reports so far, oldest first.
QVector<FrameReport> frameReports(SkyvaneRun &run);
// The frames drawn in each report so far, oldest first.
QVector<int> framesPerReport(SkyvaneRun &run);
// The first report that starts after this moment; nothing if none came in time.
std::optional<FrameReport> nextFullReport(SkyvaneRun &run, int timeoutMs);
// Its frames; -1 if none came in time.
int framesInNextFullReport(SkyvaneRun &run, int timeoutMs);
