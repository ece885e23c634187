#include "HostWindow.h"

#include "XConnection.h"

#include <cstdlib>

HostWindow::HostWindow(const QString &display, const QRect &geometry)
{
    xcb_screen_t *screen = nullptr;
    connection = connectToDisplay(display, &screen);
    if (!screen)
        return;

    // Black, so that the area of a preview that draws nothing stays black.
    const uint32_t values[] = {screen->black_pixel, 1u};
    const xcb_window_t created = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, created, screen->root,
                      int16_t(geometry.x()), int16_t(geometry.y()), uint16_t(geometry.width()),
                      uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, created);
    // Known to the server before the test hands its id to anyone.
    sync();
    window = created;
}

HostWindow::~HostWindow()
{
    xcb_disconnect(connection);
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

void HostWindow::destroy()
{
    xcb_destroy_window(connection, window);
    sync();
}

void HostWindow::sync()
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
