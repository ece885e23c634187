// Takes a saver window off the screen on the toolkit's connection, which made the window: the
// server unmaps it at once, and the toolkit learns of it from the server as of any unmap.
#include "WindowSystem.h"

#include <QX11Info>
#include <xcb/xcb.h>

namespace WindowSystem {

void withdraw(Handle window)
{
    // A layer surface is the compositor's to take down, with the toolkit's teardown.
    if (onWayland())
        return;
    xcb_connection_t *const x = QX11Info::connection();
    if (!x)
        return;
    xcb_unmap_window(x, xcb_window_t(window));
    xcb_flush(x);
}

} // namespace WindowSystem
