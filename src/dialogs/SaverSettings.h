#pragma once

// What the user chose in the settings dialog, kept for the user where the system keeps
// programs' settings: the registry on Windows (HKEY_CURRENT_USER\Software\Skyvane\Skyvane),
// the user's configuration directory elsewhere (~/.config/Skyvane/Skyvane.conf).
namespace SaverSettings {

// One flight across all screens instead of one on each; off unless chosen.
bool spanScreens();
void setSpanScreens(bool span);

} // namespace SaverSettings
