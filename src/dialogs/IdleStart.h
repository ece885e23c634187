#pragma once

#include <QString>

// The settings dialog's "Start after N minutes without input" on Linux, made so: an XDG
// autostart entry (~/.config/autostart/skyvane-idle.desktop), which GNOME, KDE Plasma, Xfce,
// MATE and Cinnamon read at login, runs "skyvane --idle SECONDS"; and the watch of this
// session is started or ended at once, apart from the dialog, which it outlives.
namespace IdleStart {

// Makes the entry and this session's watch match the choice: minutes without input, or 0
// for none. A watch that runs with another time is ended first. Empty once done; otherwise
// why not, naming the file and the reason (also said on standard error).
QString apply(int minutes);

// The autostart entry's path.
QString entryPath();

// The program started as the watch: this executable, unless set otherwise (tests run the
// dialog in their own program).
void setProgram(const QString &path);

} // namespace IdleStart
