#pragma once

// How the process is asked to end from outside: X screensaver daemons end their programs
// with SIGTERM, a terminal sends SIGINT. Windows ends a screensaver by input or by
// destroying the preview's host window, never with a signal.
namespace TerminationSignals {

// From this call on, SIGTERM and SIGINT are noted instead of ending the process, so that it
// can end as on any other request (exit code 0, windows deleted). Call it first thing: a
// daemon may end the program in the instant it starts. A second such signal
// ends the process at once, in case the first one is never acted on.
void catchThem();
// Whether one of them has arrived. Safe on any thread; a handler can do no more than this.
bool arrived();

} // namespace TerminationSignals
