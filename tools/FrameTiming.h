#pragma once

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <ctime>
#include <optional>
#include <vector>

// What the frame tools share, so that they time the view alike and the benchmark
// reads them alike.

constexpr int largestFrameSide = 16384;
// "WxH" with both sides in 1..16384.
std::optional<QSize> parseFrameSize(const QString &text);

// One image pixel per view pixel, whatever scaling the environment asks for; before
// the application object exists.
void disableScreenScaling();

// The line the benchmark reads:
// "[LABEL: ]median M ms per frame over N frames at WxH on RENDERER".
void printFrameTiming(const QString &label, std::vector<qint64> drawNanoseconds, const QSize &size,
                      const QByteArray &renderer);

// Wall-clock and processor time of a run of draws. Software GL spends the processor
// time on threads of its own; with other work on the machine the wall clock wanders
// but the processor time a frame costs hardly does.
struct DrawTimes {
    std::vector<qint64> wallNanoseconds;
    std::vector<qint64> processorNanoseconds;
};

// Times one draw into times; the draw must finish its GL work itself.
template <typename Draw> void timeDraw(DrawTimes &times, Draw draw);

template <typename Draw> void timeDraw(DrawTimes &times, Draw draw)
{
    QElapsedTimer wall;
    // The processor time of every thread of the process, the driver's included.
    const std::clock_t processorStart = std::clock();
    wall.start();
    draw();
    times.wallNanoseconds.push_back(wall.nsecsElapsed());
    times.processorNanoseconds.push_back(
        qint64(double(std::clock() - processorStart) * 1e9 / CLOCKS_PER_SEC));
}
