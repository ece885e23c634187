#include "SeamChecks.h"

#include "StillChecks.h"

#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>

namespace {

// How much a line of pixels differs from the next: the mean over its length of the
// colour channels' differences, in 255ths.
double lineDifference(const QImage &image, const QPoint &from, const QPoint &to, const QPoint &step,
                      int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        const QRgb a = image.pixel(from + i * step);
        const QRgb b = image.pixel(to + i * step);
        sum += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
    }
    return sum / (3.0 * length);
}

} // namespace

QVector<Seam> seams(const QVector<QRect> &screens)
{
    QVector<Seam> found;
    for (const QRect &a : screens) {
        for (const QRect &b : screens) {
            const int top = qMax(a.top(), b.top());
            const int bottom = qMin(a.bottom(), b.bottom());
            if (b.left() == a.right() + 1 && bottom - top >= 1)
                found.append({QPoint(a.right(), top), QPoint(b.left(), top), QPoint(1, 0),
                              QPoint(0, 1), bottom - top + 1});
            const int left = qMax(a.left(), b.left());
            const int right = qMin(a.right(), b.right());
            if (b.top() == a.bottom() + 1 && right - left >= 1)
                found.append({QPoint(left, a.bottom()), QPoint(left, b.top()), QPoint(0, 1),
                              QPoint(1, 0), right - left + 1});
        }
    }
    return found;
}

// How much more the lines on either side of a seam differ than the picture's own
// neighbouring lines beside it: at most about 1 where the screens show one picture. A
// window that renders at a lower scale shows each rendered pixel as a few equal lines,
// so its own difference is the largest among the nearest few.
double seamRatio(const QImage &desktop, const Seam &seam)
{
    constexpr int neighbours = 6;
    const auto difference = [&](const QPoint &from, const QPoint &to) {
        return lineDifference(desktop, from, to, seam.along, seam.length);
    };
    const double acrossSeam = difference(seam.before, seam.after);
    double own = 1.0; // a level of rounding on flat stretches of sky is no seam
    for (int i = 0; i < neighbours; ++i) {
        own = qMax(own,
                   difference(seam.before - (i + 1) * seam.across, seam.before - i * seam.across));
        own =
            qMax(own, difference(seam.after + i * seam.across, seam.after + (i + 1) * seam.across));
    }
    return acrossSeam / own;
}

namespace {

// Each window draws on its own tick, and the clouds move on: a grab may take one window
// a turn of frames after its neighbour. A few grabs show how the seams look, each of a
// picture that the grab before did not show: a loaded machine draws a turn in hundreds of
// milliseconds, and twelve grabs 100 ms apart saw both windows of one turn in none of them
// (a seam 3.6 times the picture's own lines).
constexpr int grabs = 12;

// count grabs at a steady pace, each with a frame drawn since the grab before, as far as the
// windows draw one within a few seconds. Right after a frame the other windows of its turn
// are still drawing theirs: the grabs keep their pace instead of following the frames.
QVector<QImage> grabsOfNewFrames(const DesktopGrab &grabDesktop, int count)
{
    constexpr int paceMs = 100;
    constexpr int newFrameTimeoutMs = 5000;
    QVector<QImage> pictures{grabDesktop()};
    while (pictures.size() < count) {
        QElapsedTimer waited;
        waited.start();
        QImage next;
        do {
            QTest::qWait(paceMs);
            next = grabDesktop();
        } while (next == pictures.last() && waited.elapsed() < newFrameTimeoutMs);
        pictures.append(next);
    }
    return pictures;
}

struct GrabFigures {
    // A figure over a few grabs: at the one where both windows showed the nearest moments of
    // the flight (the smallest), and at the median one.
    double best = 0.0;
    double median = 0.0;
};

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Each window shows the still until its first live frame, which a loaded machine takes many
// seconds to reach: the still is one screen's picture, never spanned, and one window still
// on it beside a live one came to 9 levels apart. Waits until every screen's picture moves.
void waitForLiveFrames(const DesktopGrab &grabDesktop, const QVector<QRect> &screens)
{
    constexpr int liveTimeoutMs = 60000;
    QElapsedTimer waited;
    waited.start();
    QVector<bool> moved(screens.size(), false);
    QImage before = grabDesktop();
    while (waited.elapsed() < liveTimeoutMs) {
        QTest::qWait(250);
        const QImage now = grabDesktop();
        for (int i = 0; i < screens.size(); ++i)
            moved[i] = moved[i] || now.copy(screens.at(i)) != before.copy(screens.at(i));
        if (!moved.contains(false))
            return;
        before = now;
    }
    QFAIL("a screen showed no live frame");
}

// Each seam's ratio (see seamRatio) over a few grabs.
QVector<GrabFigures> seamFigures(const DesktopGrab &grabDesktop, const QVector<QRect> &screens)
{
    waitForLiveFrames(grabDesktop, screens);
    const QVector<Seam> found = seams(screens);
    QVector<QVector<double>> ratios(found.size());
    for (const QImage &desktop : grabsOfNewFrames(grabDesktop, grabs)) {
        for (int i = 0; i < found.size(); ++i)
            ratios[i].append(seamRatio(desktop, found.at(i)));
    }
    QVector<GrabFigures> figures;
    for (const QVector<double> &seamRatios : ratios) {
        figures.append(
            {*std::min_element(seamRatios.begin(), seamRatios.end()), median(seamRatios)});
        qInfo("seam: %.2f (median %.2f) times the picture's own neighbouring lines",
              figures.last().best, figures.last().median);
    }
    return figures;
}

// How far apart two screens of one size look over a few grabs: the mean difference of their
// pixels, in 255ths, once each is reduced to detail (its own size for every pixel). Best is
// the grab where both windows showed the nearest moments of the flight.
GrabFigures screensApart(const DesktopGrab &grabDesktop, const QRect &first, const QRect &second,
                         const QSize &detail)
{
    QVector<double> differences;
    for (const QImage &grab : grabsOfNewFrames(grabDesktop, grabs)) {
        const QImage desktop = grab.convertToFormat(QImage::Format_RGB32);
        const auto reduced = [&](const QRect &screen) {
            return desktop.copy(screen).scaled(detail, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation);
        };
        differences.append(meanDifference(reduced(first), reduced(second)));
    }
    const GrabFigures apart{*std::min_element(differences.begin(), differences.end()),
                            median(differences)};
    qInfo("screens at %dx%d: %.2f levels apart (median %.2f)", detail.width(), detail.height(),
          apart.best, apart.median);
    return apart;
}

} // namespace

// The screens show one picture: every seam is as smooth as the picture beside it.
void verifySeamsSmooth(const DesktopGrab &grabDesktop, const QVector<QRect> &screens)
{
    const QVector<GrabFigures> figures = seamFigures(grabDesktop, screens);
    QVERIFY(!figures.isEmpty());
    // Windows one turn apart on a loaded machine come to about 1.5; parts that repeat
    // their edge over a few lines stayed at 2.5 and above in every grab.
    for (const GrabFigures &seam : figures)
        QVERIFY2(seam.best <= 2.0, qPrintable(QString::number(seam.best)));
    // Two screens of one size show two parts of the picture, not one flight twice (which
    // comes to a few levels at most).
    if (screens.size() == 2 && screens.at(0).size() == screens.at(1).size()) {
        const double difference =
            screensApart(grabDesktop, screens.at(0), screens.at(1), screens.at(0).size()).median;
        QVERIFY2(difference > 15.0, qPrintable(QString::number(difference)));
    }
}

// Each screen shows its own flight, as without the option: two screens of one size
// show the same picture, their clocks started together. Each window draws on its own tick
// and at its own render scale, which a loaded machine sets apart (9 levels pixel by pixel
// in the median grab): the pictures are compared in their large shapes, which neither
// changes, where they showed the nearest moments.
void verifyOwnFlights(const DesktopGrab &grabDesktop, const QVector<QRect> &screens)
{
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(0).size(), screens.at(1).size());
    seamFigures(grabDesktop, screens);
    screensApart(grabDesktop, screens.at(0), screens.at(1), screens.at(0).size());
    const double difference =
        screensApart(grabDesktop, screens.at(0), screens.at(1), QSize(16, 9)).best;
    QVERIFY2(difference <= 8.0, qPrintable(QString::number(difference)));
}
