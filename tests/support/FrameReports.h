#pragma once

#include "SkyvaneRun.h"

#include <QProcessEnvironment>
#include <QVector>

// What the diagnostic executable says of each view's frames, read by tests that watch
// drawing stop and start again.

// The environment of a run started by hand (no screensaver daemon's window), with a
// frame report every half second.
QProcessEnvironment frameReportingEnvironment();
// The frames drawn in each report so far, oldest first.
QVector<int> framesPerReport(SkyvaneRun &run);
// The frames of the first report that starts after this moment; -1 if none came in time.
int framesInNextFullReport(SkyvaneRun &run, int timeoutMs);
