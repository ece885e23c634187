#pragma once

#include "SpanLayout.h"

#include <QRect>
#include <QVector>
#include <optional>

// Where the saver's windows go: one over each screen, or tiles over a screen larger than the
// largest framebuffer the driver allows, and which part of a picture each window shows. Only
// rectangles in and out, so that it can be checked without a window system.
namespace WindowLayout {

struct Screen {
    // Where the screen lies on the desktop, in the toolkit's logical coordinates.
    QRect geometry;
    qreal devicePixelRatio = 1.0;
};

struct Window {
    // Where the window goes on the desktop, in logical coordinates.
    QRect geometry;
    // The part of a larger picture that it shows, in device pixels; none when the window
    // shows a picture of its own.
    std::optional<SpanLayout::Part> part;
};

// The windows of each screen, in the order of screens. largestSide is the largest
// framebuffer side the driver allows, 0 where the windows draw none (one window a screen
// is enough then); with spanScreens the screens show one picture across all of them.
QVector<QVector<Window>> windowsOver(const QVector<Screen> &screens, int largestSide,
                                     bool spanScreens);

} // namespace WindowLayout
