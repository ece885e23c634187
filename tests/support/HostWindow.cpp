/*
 * Creates an X window on a connection of its own and changes it with plain xcb requests. Since xcb
 * only queues requests, the constructor and each method that changes the window finish with sync,
 * so the caller finds the change made. The id is stored last, so without a screen the object stays
 * invalid.
 */
#include "HostWindow.h"

#include "XConnection.h"

#include <cstdlib>

HostWindow::HostWindow(const QString &display, const QRect &geometry, Kind kind)
{
    xcb_screen_t *screen = nullptr;
    connection = connectToDisplay(display, &screen);
    if (!screen)
        return;

    const xcb_window_t created = xcb_generate_id(connection);
    const auto create = [&](uint16_t windowClass, uint32_t valueMask, const uint32_t *values) {
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, created, screen->root,
                          int16_t(geometry.x()), int16_t(geometry.y()), uint16_t(geometry.width()),
                          uint16_t(geometry.height()), 0, windowClass, screen->root_visual,
                          valueMask, values);
    };
    if (kind == Kind::InputOnly) {
        // An input-only window has no background and no border.
        const uint32_t values[] = {1u};
        create(XCB_WINDOW_CLASS_INPUT_ONLY, XCB_CW_OVERRIDE_REDIRECT, values);
    } else {
        // Black, so that the area of a preview that draws nothing stays black.
        const uint32_t values[] = {screen->black_pixel, 1u};
        // The values must follow the order of their mask bits, lowest first: the back pixel, then
        // override-redirect, which keeps a window manager from placing or framing the window.
        create(XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    xcb_map_window(connection, created);
    // Known to the server before the test hands its id to anyone.
    sync();
    window = created;
}

HostWindow::~HostWindow()
{
    // The server destroys a client's windows when its connection closes, so the window needs no
    // request of its own.
    xcb_disconnect(connection);
}

QStringList HostWindow::substituteInto(QStringList arguments) const
{
    for (QString &argument : arguments) {
        // The longer placeholder goes first: replacing HOST first would turn HOSTHEX into
        // something like "2097153HEX".
        argument.replace(QLatin1String("HOSTHEX"), hexId());
        argument.replace(QLatin1String("HOST"), QString::number(window));
    }
    return arguments;
}

void HostWindow::resize(const QSize &size)
{
    const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    sync();
}

void HostWindow::setMapped(bool mapped)
{
    if (mapped)
        xcb_map_window(connection, window);
    else
        xcb_unmap_window(connection, window);
    sync();
}

void HostWindow::moveInto(const HostWindow &parent, const QPoint &point)
{
    xcb_reparent_window(connection, window, parent.id(), int16_t(point.x()), int16_t(point.y()));
    sync();
}

void HostWindow::destroy()
{
    // The stored id is left as it is, so id() goes on returning it and isValid() stays true.
    xcb_destroy_window(connection, window);
    sync();
}

void HostWindow::sync()
{
    // Waiting for a reply sends the queue off, and the server handles a connection's requests in
    // order, so the reply shows that the earlier ones are done. The focus itself is of no
    // interest; the reply is freed because xcb leaves that to the caller.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
