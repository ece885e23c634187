// A saver window's background, on the toolkit's connection, which made the window. The X
// server paints a window's background itself the moment the window is mapped or exposed,
// before any client draws: a picture set there shows with the window, while the OpenGL
// context that will draw over it is still being made.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>
#include <algorithm>

namespace WindowSystem {

bool paintsBackgrounds()
{
    return !onWayland() && QX11Info::connection();
}

bool paintBackground(Handle window, int width, int height, const std::uint32_t *pixels)
{
    xcb_connection_t *const x = QX11Info::connection();
    // The pixels are laid out as the server reads them only where it takes the least
    // significant byte first, as every server on a little-endian machine does.
    if (!paintsBackgrounds() || width <= 0 || height <= 0 ||
        xcb_get_setup(x)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    const xcb_window_t target = xcb_window_t(window);
    // The picture must have the window's depth; 32 bits a pixel, as the toolkit's windows
    // have on every server it draws on.
    const auto geometry = owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, target), nullptr));
    if (!geometry || (geometry->depth != 24 && geometry->depth != 32))
        return false;
    const xcb_pixmap_t pixmap = xcb_generate_id(x);
    xcb_create_pixmap(x, geometry->depth, pixmap, target, uint16_t(width), uint16_t(height));
    const xcb_gcontext_t context = xcb_generate_id(x);
    xcb_create_gc(x, context, pixmap, 0, nullptr);
    // In strips that each fit one request.
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t requestBytes = std::size_t(xcb_get_maximum_request_length(x)) * 4 - 64;
    const int stripRows = int(std::max<std::size_t>(1, requestBytes / rowBytes));
    for (int top = 0; top < height; top += stripRows) {
        const int rows = std::min(stripRows, height - top);
        xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, context, uint16_t(width),
                      uint16_t(rows), 0, int16_t(top), 0, geometry->depth,
                      uint32_t(rowBytes * rows),
                      reinterpret_cast<const uint8_t *>(pixels + std::size_t(top) * width));
    }
    xcb_change_window_attributes(x, target, XCB_CW_BACK_PIXMAP, &pixmap);
    // The window keeps the picture.
    xcb_free_gc(x, context);
    xcb_free_pixmap(x, pixmap);
    xcb_flush(x);
    return true;
}

void clearBackground(Handle window)
{
    xcb_connection_t *const x = QX11Info::connection();
    if (onWayland() || !x)
        return;
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(x, xcb_window_t(window), XCB_CW_BACK_PIXMAP, &none);
    xcb_flush(x);
}

} // namespace WindowSystem
