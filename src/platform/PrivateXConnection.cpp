#include "PrivateXConnection.h"

#include <limits>

PrivateXConnection &PrivateXConnection::instance()
{
    // Lives until the process's statics go, after main has returned: every thread that asks
    // on it has been joined by then.
    static PrivateXConnection privateConnection;
    return privateConnection;
}

PrivateXConnection::PrivateXConnection()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        root = screens.data->root;
}

PrivateXConnection::~PrivateXConnection()
{
    xcb_disconnect(connection);
}

xcb_connection_t *PrivateXConnection::get() const
{
    return xcb_connection_has_error(connection) ? nullptr : connection;
}

bool PrivateXConnection::listen(xcb_window_t window, uint32_t events)
{
    Listened &listened = windows[window];
    if ((listened.events & events) == events || !get())
        return false;
    listened.events |= events;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &listened.events);
    xcb_flush(connection);
    return true;
}

void PrivateXConnection::readEvents()
{
    if (!get())
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        switch (event->response_type & ~0x80) {
        case XCB_VISIBILITY_NOTIFY: {
            const auto *change = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
            windows[change->window].heard.fullyObscured =
                change->state == XCB_VISIBILITY_FULLY_OBSCURED;
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto *change = reinterpret_cast<xcb_configure_notify_event_t *>(event);
            Heard &heard = windows[change->window].heard;
            heard.width = change->width;
            heard.height = change->height;
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *change = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            windows[change->window].heard.destroyed = true;
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

bool mayNameWindow(std::uint64_t window)
{
    return window != 0 && window <= std::numeric_limits<xcb_window_t>::max();
}

OwnedReply<xcb_get_window_attributes_reply_t> windowAttributes(std::uint64_t window)
{
    xcb_connection_t *const x = PrivateXConnection::instance().get();
    if (!x || !mayNameWindow(window))
        return owned<xcb_get_window_attributes_reply_t>(nullptr);
    xcb_generic_error_t *error = nullptr;
    auto reply = owned(xcb_get_window_attributes_reply(
        x, xcb_get_window_attributes(x, xcb_window_t(window)), &error));
    std::free(error);
    return reply;
}
