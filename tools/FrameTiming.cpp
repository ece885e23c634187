/*
 * Reads a frame size, turns off Qt's screen scaling and boils a run of draw times down to one
 * printed median line.
 */
#include "FrameTiming.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

std::optional<QSize> parseFrameSize(const QString &text)
{
    // At most five digits a side keep toInt from overflowing; 99999x90 still matches here and is
    // refused by the range check below, as is 0x90.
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

void disableScreenScaling()
{
    for (const char *scaling : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                                "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING"})
        qunsetenv(scaling);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
}

void printFrameTiming(const QString &label, std::vector<qint64> drawNanoseconds, const QSize &size,
                      const QByteArray &renderer)
{
    // An empty run would count as even below and read the element before index 0.
    if (drawNanoseconds.empty())
        return;
    // Sorts this function's own copy: skyvane-bare still pairs the caller's times by index
    // afterwards.
    std::sort(drawNanoseconds.begin(), drawNanoseconds.end());
    const size_t middle = drawNanoseconds.size() / 2;
    // Times of 1, 2, 4 and 9 ms give middle 2 and a median of (2 + 4) / 2 = 3 ms.
    const double median =
        drawNanoseconds.size() % 2
            ? double(drawNanoseconds[middle])
            : (double(drawNanoseconds[middle - 1]) + double(drawNanoseconds[middle])) / 2;
    const QByteArray prefix = label.isEmpty() ? QByteArray() : label.toUtf8() + ": ";
    std::printf("%smedian %.3f ms per frame over %zu frames at %dx%d on %s\n", prefix.constData(),
                median / 1e6, drawNanoseconds.size(), size.width(), size.height(),
                renderer.constData());
    std::fflush(stdout);
}
