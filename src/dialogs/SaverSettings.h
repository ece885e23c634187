#pragma once

#include <QString>

// What the user chose in the settings dialog, kept for the user where the system keeps
// programs' settings: the registry on Windows (HKEY_CURRENT_USER\Software\Skyvane\Skyvane),
// the user's configuration directory elsewhere (~/.config/Skyvane/Skyvane.conf). Only a
// regular file, or a link to one, is read or written there: anything else in its place (a
// directory, a named pipe, a device) is refused, never waited on or replaced, and where no
// home directory is known nothing is stored. A stored value that the program never writes
// reads as the default. Each of these says so in one line on standard error.
namespace SaverSettings {

// One flight across all screens instead of one on each; off unless chosen.
bool spanScreens();
// Empty once stored; otherwise why not, naming the file and the reason (also said on
// standard error).
QString setSpanScreens(bool span);

} // namespace SaverSettings
