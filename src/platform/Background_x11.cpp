// A saver window's background, on the toolkit's connection, which made the window. The X
// server paints a window's background itself the moment the window is mapped or exposed,
// before any client draws: a picture set there shows with the window, while the OpenGL
// context that will draw over it is still being made.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace WindowSystem {

bool paintsBackgrounds()
{
    return !onWayland() && QX11Info::connection();
}

namespace {

// Whether a 16-bit window takes its pixels as 5, 6 and 5 bits of red, green and blue, two
// bytes each, as every 16-bit TrueColor server does.
bool takesRgb565(xcb_connection_t *x)
{
    const xcb_setup_t *setup = xcb_get_setup(x);
    bool twoBytes = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats))
        if (formats.data->depth == 16)
            twoBytes = formats.data->bits_per_pixel == 16 && formats.data->scanline_pad == 32;
    if (!twoBytes)
        return false;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths))
            if (depths.data->depth == 16)
                for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                     xcb_visualtype_next(&visuals))
                    if (visuals.data->red_mask == 0xf800 && visuals.data->green_mask == 0x07e0 &&
                        visuals.data->blue_mask == 0x001f)
                        return true;
    return false;
}

// The picture in the 16-bit form, each row padded to 32 bits.
std::vector<std::uint8_t> asRgb565(int width, int height, const std::uint32_t *pixels,
                                   std::size_t rowBytes)
{
    std::vector<std::uint8_t> converted(rowBytes * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        auto *target = reinterpret_cast<std::uint16_t *>(converted.data() + rowBytes * row);
        const std::uint32_t *source = pixels + std::size_t(row) * width;
        for (int column = 0; column < width; ++column) {
            const std::uint32_t pixel = source[column];
            target[column] = std::uint16_t(((pixel >> 8) & 0xf800) | ((pixel >> 5) & 0x07e0) |
                                           ((pixel >> 3) & 0x001f));
        }
    }
    return converted;
}

} // namespace

bool paintBackground(Handle window, int width, int height, const std::uint32_t *pixels)
{
    xcb_connection_t *const x = QX11Info::connection();
    // The pixels are laid out as the server reads them only where it takes the least
    // significant byte first, as every server on a little-endian machine does.
    if (!paintsBackgrounds() || width <= 0 || height <= 0 ||
        xcb_get_setup(x)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    const xcb_window_t target = xcb_window_t(window);
    // The picture must have the window's depth: 32 bits a pixel, as the toolkit's windows
    // have at 24 and 32 bits, or two bytes at 16 (without one there, such a window showed
    // black until the first OpenGL frame).
    const auto geometry = owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, target), nullptr));
    if (!geometry)
        return false;
    std::size_t rowBytes = std::size_t(width) * 4;
    const std::uint8_t *data = reinterpret_cast<const std::uint8_t *>(pixels);
    std::vector<std::uint8_t> converted;
    if (geometry->depth == 16 && takesRgb565(x)) {
        rowBytes = (std::size_t(width) * 2 + 3) / 4 * 4;
        converted = asRgb565(width, height, pixels, rowBytes);
        data = converted.data();
    } else if (geometry->depth != 24 && geometry->depth != 32) {
        return false;
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(x);
    xcb_create_pixmap(x, geometry->depth, pixmap, target, uint16_t(width), uint16_t(height));
    const xcb_gcontext_t context = xcb_generate_id(x);
    xcb_create_gc(x, context, pixmap, 0, nullptr);
    // In strips that each fit one request.
    const std::size_t requestBytes = std::size_t(xcb_get_maximum_request_length(x)) * 4 - 64;
    const int stripRows = int(std::max<std::size_t>(1, requestBytes / rowBytes));
    for (int top = 0; top < height; top += stripRows) {
        const int rows = std::min(stripRows, height - top);
        xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, context, uint16_t(width),
                      uint16_t(rows), 0, int16_t(top), 0, geometry->depth,
                      uint32_t(rowBytes * rows), data + rowBytes * std::size_t(top));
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
