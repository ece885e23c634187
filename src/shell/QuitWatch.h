#pragma once

#include <functional>

// Ends the process promptly once its end has been asked for, also while the GUI thread is
// inside a long frame (software OpenGL can spend seconds on one, and the GUI thread reads
// nothing meanwhile). A thread of its own notices the request, asks the event loop to
// quit, and ends the process with exit code 0 if it has not ended a short grace later.
// Nothing is lost that way: the views keep no state, and a log is written whole when its
// problem is found. The same grace bounds the tear-down after any end of the event loop:
// a software driver can take half a second to free a full-screen context.
namespace QuitWatch {

// Starts the watching thread; after the application object exists. Later calls do nothing.
void start();
// Asks for the end. Safe in a signal handler: it only sets a flag the thread reads.
void request();
// The end is asked for as soon as stillWanted returns false; the thread asks it a few
// times a second.
void endWhenFalse(std::function<bool()> stillWanted);

} // namespace QuitWatch
