#include "FrameTiming.h"

#include <QByteArray>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

std::optional<QSize> parseFrameSize(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    const auto fits = [](int side) { return side >= 1 && side <= largestFrameSide; };
    if (!fits(size.width()) || !fits(size.height()))
        return std::nullopt;
    return size;
}

void printFrameTiming(std::vector<qint64> drawNanoseconds, const QSize &size,
                      const QByteArray &renderer)
{
    if (drawNanoseconds.empty())
        return;
    std::sort(drawNanoseconds.begin(), drawNanoseconds.end());
    const size_t middle = drawNanoseconds.size() / 2;
    const double median =
        drawNanoseconds.size() % 2
            ? double(drawNanoseconds[middle])
            : (double(drawNanoseconds[middle - 1]) + double(drawNanoseconds[middle])) / 2;
    std::printf("median %.3f ms per frame over %zu frames at %dx%d on %s\n", median / 1e6,
                drawNanoseconds.size(), size.width(), size.height(), renderer.constData());
    std::fflush(stdout);
}
