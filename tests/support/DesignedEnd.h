#pragma once

#include <QString>

class HostWindow;
class SkyvaneRun;
class XConnection;

// How a run of the real executable is meant to end, as its mode was designed.
enum class DesignedEnd {
    SaverKey,        // the saver's window appears; a key press ends it with 0
    SettingsEscape,  // the settings dialog appears and is drawn; Escape ends it with 0
    PreviewHostGone, // the preview appears inside the host; the host's end ends it with 0
    UsageError,      // no window; ends by itself with 2 and one line why (a preview without
                     // its host, an option with a value it cannot take)
    NoWindow,        // no window; the program ends by itself with 1 and one line why
};

// Waits for what the run should show, then ends it as a user or host would (through the
// X server, with xdotool). Returns an empty string when the run showed what its mode
// shows and ended with the exit code it is designed for, else what went wrong.
// host is the preview's host window; only PreviewHostGone needs it.
QString driveToDesignedEnd(DesignedEnd end, const QString &display, const XConnection &x,
                           SkyvaneRun &run, HostWindow *host = nullptr);
