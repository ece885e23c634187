#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <functional>

// Whether screens show one picture across them: where two screens meet, the lines of
// pixels on either side of the seam differ no more than the picture's own neighbouring
// lines. The desktop comes from any grab: the X server's root window, a compositor's outputs.

using DesktopGrab = std::function<QImage()>;

// Where two screens meet edge to edge: the last line of pixels of one and the first of
// the other, the step along them and their common length.
struct Seam {
    QPoint before;
    QPoint after;
    QPoint across;
    QPoint along;
    int length = 0;
};

QVector<Seam> seams(const QVector<QRect> &screens);

// How much more the lines on either side of a seam differ than the picture's own
// neighbouring lines beside it: at most about 1 where the screens show one picture.
double seamRatio(const QImage &desktop, const Seam &seam);

// The screens show one picture: every seam is as smooth as the picture beside it. Check
// QTest::currentTestFailed() after it.
void verifySeamsSmooth(const DesktopGrab &grabDesktop, const QVector<QRect> &screens);
// Each screen shows its own flight: two screens of one size show the same picture, their
// clocks started together.
void verifyOwnFlights(const DesktopGrab &grabDesktop, const QVector<QRect> &screens);
