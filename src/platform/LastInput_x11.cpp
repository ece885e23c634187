// When the user last gave the X server input, from its screen-saver extension, which
// counts the time since the last input of any kind to any window. Asked on the private
// connection: the toolkit's does not use the extension.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>
#include <xcb/screensaver.h>

namespace WindowSystem {

long long millisecondsSinceInput()
{
    if (!QX11Info::isPlatformX11())
        return -1;
    PrivateXConnection &connection = PrivateXConnection::instance();
    xcb_connection_t *const x = connection.get();
    if (!x)
        return -1;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(x, &xcb_screensaver_id);
    connection.wakeReader();
    if (!extension || !extension->present)
        return -1;
    const auto info = connection.took(xcb_screensaver_query_info_reply(
        x, xcb_screensaver_query_info(x, connection.rootWindow()), nullptr));
    return info ? static_cast<long long>(info->ms_since_user_input) : -1;
}

} // namespace WindowSystem
