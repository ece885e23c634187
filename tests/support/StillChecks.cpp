/*
 * Measures how far apart two pictures are, channel by channel, and applies that to a shown picture
 * and the still cropped and scaled to its size.
 */
#include "StillChecks.h"

#include "FirstFrame.h"

double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    // Three channels for each pixel: red alone off by 30 everywhere gives 10.
    return sum / (3.0 * a.width() * a.height());
}

double differenceFromStill(const QImage &shown)
{
    const QImage &still = FirstFrame::image();
    const QImage expected =
        still.copy(FirstFrame::coverSource(still.size(), shown.size()).toRect())
            .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    return meanDifference(shown.convertToFormat(QImage::Format_RGB32), expected);
}
