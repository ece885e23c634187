// Whether the display sleeps (DPMS). Asked on the private connection: the question needs
// no window of the toolkit's and keeps the toolkit's connection free of an extension it
// does not use.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>
#include <xcb/dpms.h>

namespace WindowSystem {

bool displayAsleep()
{
    // Only the display of the program's own windows counts: in a Wayland session the
    // compositor stops their frames itself.
    if (!QX11Info::isPlatformX11())
        return false;
    xcb_connection_t *const x = PrivateXConnection::instance().get();
    if (!x)
        return false;
    // A server without power management never puts its display to sleep.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(x, &xcb_dpms_id);
    if (!extension || !extension->present)
        return false;
    const auto info = owned(xcb_dpms_info_reply(x, xcb_dpms_info(x), nullptr));
    return info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
}

} // namespace WindowSystem
