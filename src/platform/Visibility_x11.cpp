// Whether anyone could see one of the program's windows. Asked on the private connection:
// visibility events must be listened to, and listening on the toolkit's connection would
// change the event mask the toolkit keeps for its own windows.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>

namespace WindowSystem {

bool isShown(Handle window)
{
    // The program's windows are X windows only on the toolkit's X11 platform; on any other
    // (e.g. Wayland, or off screen) this cannot tell, and no frame is held back.
    if (!QX11Info::isPlatformX11())
        return true;
    // "Viewable": mapped, and so is every window it lies in, up to the root.
    const auto reply = windowAttributes(window);
    if (!reply || reply->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    // The server tells only of changes to what is covered, so the first question about a
    // window starts listening to them; until one comes, the window counts as seen.
    PrivateXConnection &connection = PrivateXConnection::instance();
    connection.listen(xcb_window_t(window), XCB_EVENT_MASK_VISIBILITY_CHANGE);
    connection.readEvents();
    return !connection.heard(xcb_window_t(window)).fullyObscured;
}

} // namespace WindowSystem
