// Whether the display sleeps (DPMS). The server tells no change of it in an event: the
// private connection's thread asks a few times a second, so that the thread that reads
// input never waits for the answer. On the private connection: the question needs no window
// of the toolkit's and keeps the toolkit's connection free of an extension it does not use.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>
#include <atomic>
#include <xcb/dpms.h>

namespace WindowSystem {

namespace {

std::atomic<bool> asleep{false};

bool askAsleep(xcb_connection_t *x)
{
    const auto info =
        PrivateXConnection::instance().took(xcb_dpms_info_reply(x, xcb_dpms_info(x), nullptr));
    return info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
}

// Answers the first question itself, and leaves the next ones to the connection's thread.
bool followPower()
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    xcb_connection_t *const x = connection.get();
    if (!x)
        return false;
    // A server without power management never puts its display to sleep.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(x, &xcb_dpms_id);
    connection.wakeReader();
    if (!extension || !extension->present)
        return false;
    asleep = askAsleep(x);
    connection.checkOnThread([x] {
        const bool now = askAsleep(x);
        return asleep.exchange(now) != now;
    });
    return true;
}

} // namespace

bool displayAsleep()
{
    // Only the display of the program's own windows counts: in a Wayland session the
    // compositor stops their frames itself.
    if (!QX11Info::isPlatformX11())
        return false;
    static const bool followed = followPower();
    return followed && asleep.load();
}

} // namespace WindowSystem
