#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

// What the frame tools share, so that the benchmark reads both alike.

// "WxH" with both sides in 1..16384.
std::optional<QSize> parseFrameSize(const QString &text);
constexpr int largestFrameSide = 16384;

// The line the benchmark reads: "median M ms per frame over N frames at WxH on RENDERER".
void printFrameTiming(std::vector<qint64> drawNanoseconds, const QSize &size,
                      const QByteArray &renderer);
