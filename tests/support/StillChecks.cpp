#include "StillChecks.h"

#include "FirstFrame.h"

double differenceFromStill(const QImage &shown)
{
    const QImage &still = FirstFrame::image();
    const QImage expected =
        still.copy(FirstFrame::coverSource(still.size(), shown.size()).toRect())
            .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    const QImage actual = shown.convertToFormat(QImage::Format_RGB32);
    double sum = 0.0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb p = actual.pixel(x, y);
            const QRgb q = expected.pixel(x, y);
            sum +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * actual.width() * actual.height());
}
