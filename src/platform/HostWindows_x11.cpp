// The host windows of other programs, in which the preview lives, and whether another
// program destroyed one of ours: asked about on the private connection, where a window that
// vanishes between two requests is an answer ("no window"), not an error on the toolkit's
// connection, which carries the program's own windows.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

namespace WindowSystem {

const Kind kind = Kind::X11;

Size clientSize(Handle window)
{
    xcb_connection_t *const x = PrivateXConnection::instance().get();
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

Size watchedClientSize(Handle window)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    if (!connection.get() || !mayNameWindow(window))
        return {};
    // The server tells of every change to the window's size in its structure events, once
    // they are listened to; the size before the first change is asked for once.
    if (connection.listen(xcb_window_t(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
        const Size size = clientSize(window);
        connection.amend(xcb_window_t(window), [size](PrivateXConnection::Heard &heard) {
            if (heard.sizeHeard)
                return;
            heard.width = size.width;
            heard.height = size.height;
        });
    }
    const PrivateXConnection::Heard heard = connection.heard(xcb_window_t(window));
    if (heard.destroyed)
        return {};
    return {heard.width, heard.height};
}

bool exists(Handle window)
{
    return windowAttributes(window) != nullptr;
}

bool ownWindowExists(Handle window)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    // Without the connection nothing can be heard, and the window counts as there.
    if (!connection.get() || !mayNameWindow(window))
        return true;
    // Gone before anything could be heard of it: asked once.
    if (connection.listen(xcb_window_t(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY) &&
        !windowAttributes(window))
        connection.amend(xcb_window_t(window),
                         [](PrivateXConnection::Heard &heard) { heard.destroyed = true; });
    return !connection.heard(xcb_window_t(window)).destroyed;
}

bool canHoldWindows(Handle window)
{
    const auto reply = windowAttributes(window);
    return reply && reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

void prepareAsChild(Handle)
{
    // An X window is a child by its parent alone.
}

Handle rootWindow()
{
    return PrivateXConnection::instance().rootWindow();
}

} // namespace WindowSystem
