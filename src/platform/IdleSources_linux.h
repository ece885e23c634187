#pragma once

#include "IdleSource.h"

// The sources IdleSource::find tries, one probe each. A probe calls its argument with the
// source where the session offers it, or with nullptr, on the thread of the event loop; one
// that asks a bus or a compositor gives it a moment and then answers nullptr.
namespace IdleSources {

using Probe = std::function<void(IdleSource::Found)>;

// GNOME's idle monitor on the session bus, where GNOME's compositor answers there (Wayland
// and X11), with GNOME's session inhibitors.
void gnome(IdleSource::Found found);

// The Wayland compositor's idle protocol (ext-idle-notify-v1, else KDE's org_kde_kwin_idle),
// where a Wayland compositor offers one and a seat, with KDE Plasma's inhibitors.
void wayland(IdleSource::Found found);

// The X server's idle time, from its SYNC extension, where an X display is set and the
// session is no Wayland session (Xwayland sees only the input that goes to X windows).
void x11(IdleSource::Found found);

} // namespace IdleSources
