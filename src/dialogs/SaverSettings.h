#pragma once

#include <QString>
#include <optional>

// What the user chose in the settings dialog, kept for the user where the system keeps
// programs' settings: the registry on Windows (HKEY_CURRENT_USER\Software\Skyvane\Skyvane),
// the user's configuration directory elsewhere (~/.config/Skyvane/Skyvane.conf). Only a
// regular file, or a link to one, is read or written there: anything else in its place (a
// directory, a named pipe, a device) is refused, never waited on or replaced, and where no
// home directory is known nothing is stored. A stored value that the program never writes
// (unreadable, or out of range) reads as the default; so does every value of a file that is
// no settings file of the program's (not UTF-8 text, or far larger than any it writes), which
// is left as it is until new settings are stored: it is then kept aside whole, beside the
// new file. Each of these says so in one line on standard error. Storing writes the file
// anew: comments in it are not kept.
namespace SaverSettings {

constexpr double slowestSpeed = 0.25;
constexpr double fastestSpeed = 4.0;
constexpr int fewestFramesPerSecond = 10;
constexpr int mostFramesPerSecond = 40;
// The idle time after which the saver starts itself (Linux): up to a day.
constexpr int longestIdleMinutes = 24 * 60;

struct Choices {
    // One flight across all screens instead of one on each.
    bool spanScreens = false;
    // The flight's pace, a multiple of its own.
    double speed = 1.0;
    // At most this many frames a second.
    int framesPerSecond = mostFramesPerSecond;
    // Half the frame rate while the computer runs on battery.
    bool slowerOnBattery = true;
    // Start the saver after this many minutes without input (Linux); 0: never.
    int idleMinutes = 0;
};

// What is stored, each value that cannot be read as its default.
Choices stored();
// Empty once stored; otherwise why not, naming the file and the reason (also said on
// standard error).
QString store(const Choices &choices);

// The values as text, wherever they come from (the settings, a command line): a number in
// range, or nothing.
std::optional<double> speedFrom(const QString &text);
std::optional<int> framesPerSecondFrom(const QString &text);
std::optional<int> idleMinutesFrom(const QString &text);

} // namespace SaverSettings
