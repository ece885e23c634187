#pragma once

#include "SkyvaneRun.h"
#include "Waits.h"
#include "XConnection.h"

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QVector>

// What the end-to-end tests of the real executable share: how long they wait, how they
// move the pointer, and how they check the saver's windows and the way a run ends.

// xdotool arguments for one mouse move to point.
QStringList moveTo(const QPoint &point);
// count distinct points on the diagonal of area, from its top left towards its bottom right.
QVector<QPoint> diagonalWalk(const QRect &area, int count);
// A point of area that no diagonalWalk over it passes through.
QPoint offTheWalk(const QRect &area);
// Moves the pointer to each point in turn, each time waiting until the run has taken
// the move in (its window answers a ping): Qt merges moves that wait in its queue
// together, and a test that counts them must hand them over one at a time.
void movePointer(const QString &display, XConnection &x, SkyvaneRun &run, xcb_window_t window,
                 const QVector<QPoint> &points);

// Orders rectangles left to right, then top to bottom.
bool byPosition(const QRect &a, const QRect &b);

// Waits until the saver shows one full-screen window on each of the screens, each with
// its first frame drawn, and hands them back ordered like the screens, by position.
// Check QTest::currentTestFailed() after it.
void verifySaverWindows(const XConnection &x, const SkyvaneRun &saver, QVector<QRect> screens,
                        QVector<xcb_window_t> *windows);
// The run ends soon, with the exit code 0.
void verifyEndsWithSuccess(SkyvaneRun &run);
