#pragma once

#include "WindowSystem.h"

#include <QString>
#include <QStringList>
#include <optional>

// What one start of the executable asks for, read once, before the toolkit starts, the way
// screensaver hosts pass it: only the second character of the first argument counts ("/s",
// "-S", "/saver" ...). Options, the program's and the toolkit's own, are taken out first,
// with their values, wherever they stand before "--"; after "--" nothing is an option.
// On X11 the switches of X screensaver daemons come first: "--window-id ID" and
// "--root" (each also with one dash) run the preview. "--span" (also "-span"), wherever it
// stands, asks for one flight across all screens for this run; it is not read as a switch.
// So do the options that set the flight for this run, in place of the stored settings:
// "--speed X", "--fps N", "--battery" and "--no-battery" (each also with one dash, a value
// also after "=").
// "--idle SECONDS", wherever it stands, runs the idle watch instead, which starts the saver
// whenever the session has had no input for that long.
struct CommandLine {
    enum class Mode { Saver, Preview, Settings, IdleWatch };

    // The idle time the watch takes, in seconds: a second to a day.
    static constexpr int shortestIdleSeconds = 1;
    static constexpr int longestIdleSeconds = 24 * 60 * 60;

    Mode mode = Mode::Settings;
    // The host window's handle text, in preview mode, as it may stand in a message: control
    // characters written as \xNN.
    QString previewHandle;
    // The window that handle text names; 0 when it names none.
    WindowSystem::Handle previewWindow = 0;
    // "--root" without XSCREENSAVER_WINDOW: the preview fills the root window.
    bool previewInRootWindow = false;
    // Why the preview cannot start, as one line for standard error; empty when it can.
    QString previewProblem;
    // "--span": one flight across all screens, whatever the stored setting says.
    bool spanScreens = false;
    // What this run's options set; nothing where the stored setting holds.
    std::optional<double> speed;
    std::optional<int> framesPerSecond;
    std::optional<bool> slowerOnBattery;
    // "--idle": the idle watch's time.
    std::optional<int> idleSeconds;
    // The first option given a value it cannot take, or none where it takes one, as one
    // line for standard error; empty when every option could be read.
    QString optionProblem;
    // Options neither the program nor the toolkit knows, as written: hosts may pass options
    // of their own, said and then ignored. A word of two dashes is one wherever it stands.
    QStringList unknownOptions;
    // The toolkit's own options with their values, as it reads them ("-style", "fusion"):
    // the only arguments the toolkit is given besides the program's name.
    QStringList toolkitArguments;
    // "-platform X" and, on X11, "-display X": the toolkit's platform and the X display of
    // the whole run, the program's own connections included. Empty where not given.
    QString platform;
    QString display;

    // screensaverWindow is the value of XSCREENSAVER_WINDOW, where an X screensaver
    // daemon names the window for "--root".
    static CommandLine parse(const QStringList &allArguments,
                             WindowSystem::Kind windowSystem = WindowSystem::kind,
                             const QString &screensaverWindow = QString());
};
