#include "WindowSystem.h"

#include <cstdlib>
#include <limits>
#include <memory>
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

private:
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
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

void setParent(Handle child, Handle parent)
{
    xcb_connection_t *const x = connection().get();
    if (!x || !mayNameWindow(child) || !mayNameWindow(parent))
        return;
    xcb_reparent_window(x, xcb_window_t(child), xcb_window_t(parent), 0, 0);
    // The toolkit goes on with the window on its own connection: the server must have
    // placed it in its new parent before any of those requests arrive.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
}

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

} // namespace WindowSystem
