#include "FramePace.h"

#include <QtTest>
#include <random>

// The render scale controller against a model of hardware: a frame costs its pixel count
// times a cost per pixel, with noise from a fixed seed, plus a fixed cost per frame.
namespace {

constexpr double tickMs = 25.0;

struct Hardware {
    double pixelMs;
    double noise = 0.0; // frames vary by up to this share either way
    double frameMs = 0.5;
    // Below full scale, the stretch over the view, per view pixel.
    double stretchPixelMs = 0.0;
    std::mt19937 random{20261216};

    double frameCost(const FramePace &pace)
    {
        const double pixels = double(pace.framebufferWidth()) * pace.framebufferHeight();
        std::uniform_real_distribution<double> spread(1.0 - noise, 1.0 + noise);
        return (frameMs + pixels * pixelMs) * spread(random);
    }
    double stretchCost(const FramePace &pace) const;
};

int drawnPixels(const FramePace &pace)
{
    return pace.framebufferWidth() * pace.framebufferHeight();
}

const QSize stretchedView(1280, 720);

int viewPixels(const FramePace &)
{
    return stretchedView.width() * stretchedView.height();
}

double Hardware::stretchCost(const FramePace &pace) const
{
    return pace.scale() < 1.0 ? stretchPixelMs * viewPixels(pace) : 0.0;
}

// Runs frames and returns the steps the pace chose, one per frame.
QVector<int> run(FramePace &pace, Hardware &hardware, int frames)
{
    QVector<int> steps;
    for (int i = 0; i < frames; ++i) {
        pace.frameDrawn(hardware.frameCost(pace), drawnPixels(pace));
        if (pace.scale() < 1.0 && hardware.stretchPixelMs > 0.0)
            pace.stretchDrawn(hardware.stretchCost(pace), viewPixels(pace));
        steps.append(pace.step());
    }
    return steps;
}

FramePace startedPace(const QSize &view, Hardware &hardware, int largestSide = 16384)
{
    FramePace pace(tickMs);
    pace.setView(view.width(), view.height(), largestSide);
    // A probe of 64x36 pixels, as the view draws before its first frame.
    pace.startFromProbe(hardware.frameMs + 64 * 36 * hardware.pixelMs, 64 * 36);
    return pace;
}

int changes(const QVector<int> &steps)
{
    int count = 0;
    for (int i = 1; i < steps.size(); ++i)
        count += steps[i] != steps[i - 1];
    return count;
}

} // namespace

class FramePaceTest : public QObject {
    Q_OBJECT

private slots:
    void convergesToFittingScale_data();
    void convergesToFittingScale();
    void noisyCostsDoNotRockTheScale();
    void recoversToFullScaleOneStepAtATime();
    void suddenSlowdownFallsAtOnce();
    void longerTickSharpensAtOnce();
    void stretchLeavesLessForTheClouds();
    void respectsLowestScaleAndDriverLimit_data();
    void respectsLowestScaleAndDriverLimit();
};

void FramePaceTest::convergesToFittingScale_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<double>("pixelMs");
    QTest::addColumn<int>("expectedStep"); // -1: somewhere between, where frames fit

    QTest::newRow("fast GPU at 1920x1080") << QSize(1920, 1080) << 1e-6 << 0;
    QTest::newRow("software GL at 160x90") << QSize(160, 90) << 3e-3 << -1;
    QTest::newRow("software GL at 640x360") << QSize(640, 360) << 5e-4 << -1;
    QTest::newRow("integrated GPU at 3840x2160") << QSize(3840, 2160) << 2e-5 << -1;
    QTest::newRow("software GL at 1920x1080")
        << QSize(1920, 1080) << 5e-3 << FramePace::lowestStep(1080);
}

void FramePaceTest::convergesToFittingScale()
{
    QFETCH(QSize, view);
    QFETCH(double, pixelMs);
    QFETCH(int, expectedStep);

    Hardware hardware{pixelMs};
    FramePace pace = startedPace(view, hardware);
    const QVector<int> steps = run(pace, hardware, 400);
    // Settled: the last hundred frames at one step.
    QCOMPARE(changes(steps.mid(300)), 0);
    if (expectedStep >= 0) {
        QCOMPARE(pace.step(), expectedStep);
        return;
    }
    // The frames fit the budget, and the step above would not fit with the margin.
    QVERIFY(hardware.frameCost(pace) <= pace.budgetMs());
    QVERIFY(pace.step() > 0);
    const double upScale = FramePace::stepScale(pace.step() - 1);
    const double upCost =
        hardware.frameMs + view.width() * view.height() * upScale * upScale * hardware.pixelMs;
    QVERIFY2(upCost > 0.8 * pace.budgetMs() * 0.9, qPrintable(QString::number(upCost)));
}

void FramePaceTest::noisyCostsDoNotRockTheScale()
{
    // Costs that wander by a third either way, as on a machine shared with other work.
    Hardware hardware{5e-4, 0.33};
    FramePace pace = startedPace(QSize(1280, 720), hardware);
    run(pace, hardware, 200);
    const QVector<int> steps = run(pace, hardware, 4000);
    // At most a step away from where it settled, and no back and forth.
    const auto [lowest, highest] = std::minmax_element(steps.begin(), steps.end());
    QVERIFY2(*highest - *lowest <= 1,
             qPrintable(QStringLiteral("%1..%2").arg(*lowest).arg(*highest)));
    QVERIFY2(changes(steps) <= 4, qPrintable(QString::number(changes(steps))));
}

void FramePaceTest::recoversToFullScaleOneStepAtATime()
{
    Hardware hardware{2e-3};
    FramePace pace = startedPace(QSize(1280, 720), hardware);
    run(pace, hardware, 200);
    QVERIFY(pace.step() > 4);
    // Other work on the machine ends: frames become cheap.
    hardware.pixelMs = 1e-6;
    const QVector<int> steps = run(pace, hardware, 1000);
    QCOMPARE(steps.last(), 0);
    QCOMPARE(pace.scale(), 1.0);
    for (int i = 1; i < steps.size(); ++i)
        QVERIFY2(steps[i - 1] - steps[i] <= 1, "the scale jumped up by more than one step");
}

void FramePaceTest::suddenSlowdownFallsAtOnce()
{
    Hardware hardware{1e-6};
    FramePace pace = startedPace(QSize(1920, 1080), hardware);
    run(pace, hardware, 200);
    QCOMPARE(pace.step(), 0);
    // Software GL takes over, as after a driver reset: a full frame costs seconds.
    hardware.pixelMs = 2e-3;
    run(pace, hardware, 2);
    QVERIFY2(hardware.frameCost(pace) <= 2 * pace.budgetMs(),
             qPrintable(QString::number(hardware.frameCost(pace))));
}

// Fewer frames a second, chosen while the flight runs: the next frame already uses the
// longer budget, and frames still fit it; back to the short tick, the scale falls back.
void FramePaceTest::longerTickSharpensAtOnce()
{
    Hardware hardware{3e-4};
    FramePace pace = startedPace(QSize(1280, 720), hardware);
    run(pace, hardware, 100);
    const int shortTickStep = pace.step();
    QVERIFY(shortTickStep > 0);

    pace.setTick(4 * tickMs);
    const int longTickStep = pace.step();
    QVERIFY(longTickStep < shortTickStep);
    const QVector<int> steps = run(pace, hardware, 200);
    QCOMPARE(changes(steps.mid(100)), 0);
    QVERIFY(hardware.frameCost(pace) <= pace.budgetMs());

    pace.setTick(tickMs);
    QVERIFY(pace.step() > longTickStep);
    run(pace, hardware, 100);
    QVERIFY(hardware.frameCost(pace) <= pace.budgetMs());
}

// Software GL: stretching the small frame over the view costs as much as a good part of the
// clouds. The frame as a whole fits the budget, at every tick, and fewer frames a second
// give sharper ones.
void FramePaceTest::stretchLeavesLessForTheClouds()
{
    Hardware hardware{3e-4};
    hardware.stretchPixelMs = 1e-5;
    const auto settledScale = [&](double tick) {
        FramePace pace = startedPace(stretchedView, hardware);
        pace.setTick(tick);
        run(pace, hardware, 300);
        const double frameCost = hardware.frameCost(pace) + hardware.stretchCost(pace);
        return frameCost <= pace.budgetMs() ? pace.scale() : -1.0;
    };
    const double fortyFrames = settledScale(tickMs);
    const double tenFrames = settledScale(4 * tickMs);
    QVERIFY2(fortyFrames > 0.0 && tenFrames > 0.0, "a frame does not fit its budget");
    QVERIFY2(
        tenFrames >= 1.4 * fortyFrames,
        qPrintable(
            QStringLiteral("%1 at 40, %2 at 10 frames a second").arg(fortyFrames).arg(tenFrames)));
}

void FramePaceTest::respectsLowestScaleAndDriverLimit_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("largestSide");
    QTest::addColumn<double>("pixelMs");
    QTest::addColumn<QSize>("framebuffer");

    // The lowest scale, whatever a frame costs: 2^-15/4, or lower while the frame keeps 56 rows.
    QTest::newRow("hopelessly slow, small view")
        << QSize(640, 360) << 16384 << 1.0 << QSize(48, 27);
    QTest::newRow("hopelessly slow, 1920x1080")
        << QSize(1920, 1080) << 16384 << 1.0 << QSize(101, 57);
    QTest::newRow("hopelessly slow, 3840x2160")
        << QSize(3840, 2160) << 16384 << 1.0 << QSize(101, 57);
    // Wider than any framebuffer the driver allows: clamped, still drawn.
    QTest::newRow("wider than the driver allows")
        << QSize(16448, 32) << 16384 << 1e-9 << QSize(16384, 32);
    QTest::newRow("driver allows little") << QSize(1920, 1080) << 1024 << 1e-9 << QSize(1024, 576);
    QTest::newRow("one pixel") << QSize(1, 1) << 16384 << 1.0 << QSize(1, 1);
}

void FramePaceTest::respectsLowestScaleAndDriverLimit()
{
    QFETCH(QSize, view);
    QFETCH(int, largestSide);
    QFETCH(double, pixelMs);
    QFETCH(QSize, framebuffer);

    Hardware hardware{pixelMs};
    FramePace pace = startedPace(view, hardware, largestSide);
    run(pace, hardware, 400);
    QCOMPARE(QSize(pace.framebufferWidth(), pace.framebufferHeight()), framebuffer);
    QVERIFY(pace.step() <= FramePace::lowestStep(view.height()));
}

QTEST_APPLESS_MAIN(FramePaceTest)
#include "tst_framepace.moc"
