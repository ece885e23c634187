#pragma once

// Lets SIGTERM and SIGINT end the event loop like a quit request (exit code 0), so that
// the windows are deleted as on any other end. X screensaver daemons end their programs
// with SIGTERM; a terminal sends SIGINT. A second such signal ends the process at once,
// in case the first one cannot be handled. Call once, first thing: a daemon may end the
// program in the instant it starts, and the default would then end it with a failure.
void quitOnTerminationSignals();
