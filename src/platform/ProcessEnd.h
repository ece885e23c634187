#pragma once

// How the process ends once its windows are gone and its output is written.
namespace ProcessEnd {

// Whether every end goes through now(): true on Windows, where ending the ordinary way
// first stops the other threads wherever they are, a driver's among them, and then takes
// the libraries down under whatever those threads held. Under wine that teardown is the
// host's OpenGL driver's, after the last Windows thread has ended, and wine's server kills
// a process that takes more than half a second over it: under load a saver or a dialog
// that had ended well was reported killed by a signal.
extern const bool always;

// Flushes the C streams and ends the process with exitCode at once: no library is taken
// down, no thread waited for.
[[noreturn]] void now(int exitCode);

} // namespace ProcessEnd
