#include "WindowSystem.h"

#include <QX11Info>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_map>
#include <xcb/dpms.h>
#include <xcb/xcb.h>

namespace WindowSystem {

const Kind kind = Kind::X11;

namespace {

// The host's window belongs to another program and may vanish at any moment. Asking
// about it on a connection of our own turns a vanished window into an answer here,
// instead of an error on the toolkit's connection.
class Connection {
public:
    Connection()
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
    ~Connection() { xcb_disconnect(connection); }

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Null once the connection is lost: every question then has the answer "no window".
    xcb_connection_t *get() const
    {
        return xcb_connection_has_error(connection) ? nullptr : connection;
    }
    xcb_window_t rootWindow() const { return root; }

    // Whether the server last said that window is wholly covered. The server tells only
    // of changes, so the first question about a window starts listening to them.
    bool fullyObscured(xcb_window_t window)
    {
        if (visibilityWatched.emplace(window, false).second) {
            const uint32_t events = XCB_EVENT_MASK_VISIBILITY_CHANGE;
            xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
        }
        // Nothing else is listened to on this connection.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & ~0x80) == XCB_VISIBILITY_NOTIFY) {
                const auto *change = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
                visibilityWatched[change->window] = change->state == XCB_VISIBILITY_FULLY_OBSCURED;
            }
            std::free(event);
        }
        return visibilityWatched[window];
    }

private:
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::unordered_map<xcb_window_t, bool> visibilityWatched;
};

Connection &connection()
{
    static Connection privateConnection;
    return privateConnection;
}

// xcb hands out replies and errors allocated with malloc.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> owned(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

// X ids have 32 bits; 0 is no window.
bool mayNameWindow(Handle window)
{
    return window != 0 && window <= std::numeric_limits<xcb_window_t>::max();
}

// Window attributes, unlike geometry, exist only for windows, not for pixmaps. Null for a
// handle that names no window.
Owned<xcb_get_window_attributes_reply_t> attributes(Handle window)
{
    xcb_connection_t *const x = connection().get();
    if (!x || !mayNameWindow(window))
        return owned<xcb_get_window_attributes_reply_t>(nullptr);
    xcb_generic_error_t *error = nullptr;
    auto reply = owned(xcb_get_window_attributes_reply(
        x, xcb_get_window_attributes(x, xcb_window_t(window)), &error));
    std::free(error);
    return reply;
}

} // namespace

Size clientSize(Handle window)
{
    xcb_connection_t *const x = connection().get();
    if (!x || !mayNameWindow(window))
        return {};
    xcb_generic_error_t *error = nullptr;
    const auto reply =
        owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, xcb_window_t(window)), &error));
    std::free(error);
    if (!reply)
        return {};
    return {reply->width, reply->height};
}

bool exists(Handle window)
{
    return attributes(window) != nullptr;
}

bool canHoldWindows(Handle window)
{
    const auto reply = attributes(window);
    return reply && reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

Handle rootWindow()
{
    return connection().rootWindow();
}

bool isShown(Handle window)
{
    // The program's windows are X windows only on the toolkit's X11 platform; on any other
    // (e.g. Wayland, or off screen) this cannot tell, and no frame is held back.
    if (!QX11Info::isPlatformX11())
        return true;
    // "Viewable": mapped, and so is every window it lies in, up to the root.
    const auto reply = attributes(window);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE &&
           !connection().fullyObscured(xcb_window_t(window));
}

bool displayAsleep()
{
    xcb_connection_t *const x = connection().get();
    if (!x)
        return false;
    // A server without power management never puts its display to sleep.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(x, &xcb_dpms_id);
    if (!extension || !extension->present)
        return false;
    const auto info = owned(xcb_dpms_info_reply(x, xcb_dpms_info(x), nullptr));
    return info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
}

bool grabInput(Handle window)
{
    // A grab belongs to the connection that made it and sends the input there: it must be
    // the toolkit's, which reads the input of the program's windows.
    xcb_connection_t *const x = QX11Info::connection();
    if (!x || !mayNameWindow(window))
        return false;
    // With owner events, input over the program's own windows reaches them as before;
    // only what would have gone to another program comes to window instead.
    const auto keyboard = owned(
        xcb_grab_keyboard_reply(x,
                                xcb_grab_keyboard(x, true, xcb_window_t(window), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    const uint16_t pointerEvents =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    const auto pointer = owned(xcb_grab_pointer_reply(
        x,
        xcb_grab_pointer(x, true, xcb_window_t(window), pointerEvents, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer &&
        pointer->status == XCB_GRAB_STATUS_SUCCESS)
        return true;
    releaseInput();
    return false;
}

void releaseInput()
{
    xcb_connection_t *const x = QX11Info::connection();
    if (!x)
        return;
    xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(x, XCB_CURRENT_TIME);
    xcb_flush(x);
}

} // namespace WindowSystem
