#include "TerminationSignals.h"

// Windows ends a screensaver by input or by destroying the preview's host window, never
// with a signal, and a program without a console receives none.
void quitOnTerminationSignals() {}
