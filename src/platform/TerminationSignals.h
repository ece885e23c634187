#pragma once

// How the process is asked to end from outside: X screensaver daemons end their programs
// with SIGTERM, a terminal sends SIGINT. Windows ends a screensaver by input or by
// destroying the preview's host window, never with a signal.
namespace TerminationSignals {

// From this call on, SIGTERM and SIGINT are noted instead of ending the process, so that it
// can end as on any other request (exit code 0, windows deleted). Call it first thing: a
// daemon may end the program in the instant it starts. A program that has not ended within
// a second of the signal (not yet in its event loop, or blocked outside it) ends then, with
// exit code 0 all the same; a second such signal ends the process at once.
void catchThem();
// Whether one of them has arrived. Safe on any thread; a handler can do no more than this.
bool arrived();
#ifndef _WIN32
// A descriptor that becomes readable once one of them has arrived, for an event loop that
// waits for it among its other events instead of asking arrived() on a timer. Valid after
// catchThem(); -1 where it could not be made.
int arrivalDescriptor();
#endif

} // namespace TerminationSignals
