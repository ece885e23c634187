#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// One picture across all screens: the picture is the size of the smallest rectangle that
// holds every screen, and each screen shows the part of it that lies under the screen, so
// that screens side by side, stacked, offset or of different sizes show one picture where
// they lie on the desktop. What lies in gaps between screens is not shown. All in device
// pixels, in desktop coordinates.
class SpanLayout {
public:
    // Where a screen's part lies: the offset of its top-left pixel from the picture's.
    struct Part {
        QPoint offset;
        QSize whole;
    };

    explicit SpanLayout(const QVector<QRect> &screens);

    // The part that a window over this rectangle shows.
    Part partUnder(const QRect &screen) const;

private:
    QRect bounds;
};
