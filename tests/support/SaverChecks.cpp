/*
 * Drives the pointer through xdotool and checks a run's windows and its exit with QTest macros.
 * Such a macro, on failure, only returns from the function it stands in, so the test function goes
 * on unless it asks whether it has failed.
 */
#include "SaverChecks.h"

#include <QtTest>
#include <algorithm>
#include <utility>

QStringList moveTo(const QPoint &point)
{
    return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

QVector<QPoint> diagonalWalk(const QRect &area, int count)
{
    QVector<QPoint> points;
    // With a width of 102 and a count of 4, the x offsets are 1, 26, 51 and 76. Integer division
    // keeps the points distinct as long as count is no larger than the greater of width - 2 and
    // height - 2.
    for (int i = 0; i < count; ++i)
        points.append(area.topLeft() + QPoint(1 + i * (area.width() - 2) / count,
                                              1 + i * (area.height() - 2) / count));
    return points;
}

QPoint offTheWalk(const QRect &area)
{
    return area.bottomLeft() + QPoint(2, -2);
}

void movePointer(const QString &display, XConnection &x, SkyvaneRun &run, xcb_window_t window,
                 const QVector<QPoint> &points)
{
    for (int i = 0; i < points.size(); ++i) {
        QVERIFY(xdotool(display, moveTo(points.at(i))));
        // Once the server has carried out the move, the motion event is on its way,
        // ahead of the ping.
        QTRY_COMPARE_WITH_TIMEOUT(x.pointerPosition(), points.at(i), windowTimeoutMs);
        if (!x.ping(window, windowTimeoutMs)) {
            // A timeout of 0 only asks whether the process has ended, which separates a run that
            // quit from one that hangs.
            QVERIFY2(
                !run.waitForExit(0),
                qPrintable(QStringLiteral("it ended before answering the ping after move %1 of %2")
                               .arg(i + 1)
                               .arg(points.size())));
            QFAIL("its window did not answer a ping");
        }
    }
}

bool byPosition(const QRect &a, const QRect &b)
{
    return std::make_pair(a.x(), a.y()) < std::make_pair(b.x(), b.y());
}

void verifySaverWindows(const XConnection &x, const SkyvaneRun &saver, QVector<QRect> screens,
                        QVector<xcb_window_t> *windows)
{
    *windows = x.waitForWindows(saver.pid(), screens.size(), windowTimeoutMs);
    QCOMPARE(windows->size(), screens.size());
    for (xcb_window_t window : *windows) {
        QVERIFY(x.atomNames(window, "_NET_WM_STATE")
                    .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
        QVERIFY(x.waitForDrawn(window, windowTimeoutMs));
    }
    std::sort(windows->begin(), windows->end(), [&x](xcb_window_t a, xcb_window_t b) {
        return byPosition(x.geometry(a), x.geometry(b));
    });
    QVector<QRect> shown;
    for (xcb_window_t window : *windows)
        shown.append(x.geometry(window));
    // Both lists are now in the same order, so one comparison finds a misplaced window as well as
    // two on one screen.
    std::sort(screens.begin(), screens.end(), byPosition);
    QCOMPARE(shown, screens);
}

void verifyEndsWithSuccess(SkyvaneRun &run)
{
    QVERIFY2(run.waitForExit(exitTimeoutMs), "still running");
    QCOMPARE(run.exitCode(), 0);
}
