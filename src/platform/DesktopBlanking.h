#pragma once

// Whether the desktop's own blanking or locking comes before the saver: GNOME's idle delay,
// KDE Plasma's screen locking. Read only; the desktop's settings stay as the user set them.
namespace DesktopBlanking {

// Where the desktop of this session blanks or locks the screen after at most seconds
// without input, says so in one line on standard error, with the setting to change. Reads
// the setting without waiting on the event loop's thread.
void sayIfSooner(int seconds);

} // namespace DesktopBlanking
