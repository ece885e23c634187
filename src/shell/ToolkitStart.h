#pragma once

#include <QString>

// A program that cannot show its windows must say so and end, not abort or run unseen.
namespace ToolkitStart {

// Until the application object exists, a toolkit that cannot reach its display aborts the
// process (a core file where cores are enabled). From this call on, that ends the process
// with one line on standard error and exit code 1 instead; other messages are held back.
void guard();
// The application object exists: held messages go out as usual, and so does everything
// later, but for the toolkit's report that its display connection broke: the toolkit would
// then exit() with the static destructors run under the OpenGL driver's own threads, which
// crashes. The program ends at once instead, with displayLostLine and exit code 1.
void release();

// How the program says that its display went away, however that is noticed.
extern const char displayLostLine[];
// Says displayLostLine and ends the process at once with exit code 1, from any thread.
[[noreturn]] void endForLostDisplay();

// Why the platform the toolkit runs on cannot serve a screensaver, one line for standard
// error: one that shows nothing, or takes no input, leaves a process nobody can end; so
// does a screen the toolkit cannot paint on, and an X server that refuses the program's own
// connection.
// Empty when it can.
QString platformShortcoming();

} // namespace ToolkitStart
