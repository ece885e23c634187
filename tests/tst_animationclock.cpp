#include "AnimationClock.h"

#include <QtTest>

// The flight's clock on a clock of the test's own, so that every moment is exact.
class AnimationClockTest : public QObject {
    Q_OBJECT

private slots:
    void speedChangeKeepsTheMoment_data();
    void speedChangeKeepsTheMoment();
    void viewsOfOneTurnShowOneMoment();
};

void AnimationClockTest::speedChangeKeepsTheMoment_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::newRow("own pace to four times") << 1.0 << 4.0;
    QTest::newRow("four times to a quarter") << 4.0 << 0.25;
    QTest::newRow("unchanged") << 1.0 << 1.0;
}

// Half a unit of iTime a second at the flight's own pace; a change goes on from the moment
// reached, at the new pace.
void AnimationClockTest::speedChangeKeepsTheMoment()
{
    QFETCH(double, before);
    QFETCH(double, after);
    qint64 now = 5000;
    AnimationClock clock([&now] { return now; });
    clock.setSpeed(before);
    const int view = 0;

    QCOMPARE(clock.frameTime(&view), 0.0f);
    now += 2000;
    const float reached = clock.frameTime(&view);
    QCOMPARE(reached, float(before));
    clock.setSpeed(after);
    QCOMPARE(clock.frameTime(&view), reached);
    now += 2000;
    QCOMPARE(clock.frameTime(&view), float(before + after));
}

void AnimationClockTest::viewsOfOneTurnShowOneMoment()
{
    qint64 now = 0;
    AnimationClock clock([&now] { return now; });
    const int left = 0, right = 0;
    QCOMPARE(clock.frameTime(&left), 0.0f);
    now += 1000;
    // Drawn later on its own tick, the other view shows the same moment.
    QCOMPARE(clock.frameTime(&right), 0.0f);
    QCOMPARE(clock.frameTime(&left), 0.5f);
}

QTEST_GUILESS_MAIN(AnimationClockTest)
#include "tst_animationclock.moc"
