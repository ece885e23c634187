#include "DesignedEnd.h"
#include "FrameReports.h"
#include "HostWindow.h"
#include "MockUPower.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"
#include "StillChecks.h"
#include "Waits.h"
#include "XConnection.h"
#include "XServer.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

// The flight as the user chose it, on the real saver on a private X server: the diagnostic
// executable reports each view's frames and repaint tick every half second.
class FlightTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void frameRateHeld();
    void speedSeenInThePicture_data();
    void speedSeenInThePicture();
    void halfRateOnBattery_data();
    void halfRateOnBattery();
    void endsWhileTheBusHangs_data();
    void endsWhileTheBusHangs();

private:
    // No stored settings: the defaults and the command line decide.
    QTemporaryDir config{QCoreApplication::applicationDirPath() + QStringLiteral("/config-XXXXXX")};
};

Q_DECLARE_METATYPE(DesignedEnd)

namespace {

// Small enough that the saver draws every frame it may, even beside other tests.
const QSize screenSize(160, 90);
constexpr int reportsTimeoutMs = 20000;

QVector<FrameReport> fullReports(SkyvaneRun &run, int count)
{
    QVector<FrameReport> reports;
    while (reports.size() < count) {
        const std::optional<FrameReport> report = nextFullReport(run, reportsTimeoutMs);
        if (!report)
            break;
        reports.append(*report);
    }
    return reports;
}

} // namespace

void FlightTest::initTestCase()
{
    QVERIFY(config.isValid());
}

// At ten frames a second the saver draws no more, where it otherwise draws many more.
void FlightTest::frameRateHeld()
{
    const XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    const QProcessEnvironment environment =
        withChanges(frameReportingEnvironment(), {"XDG_CONFIG_HOME=" + config.path()});
    for (const int framesPerSecond : {40, 10}) {
        SkyvaneRun saver(
            server.display(),
            {QStringLiteral("/s"), QStringLiteral("--fps"), QString::number(framesPerSecond)},
            environment, QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
        // The first reports hold the still and the build.
        QTRY_VERIFY_WITH_TIMEOUT(saver.standardError().contains("first live frame"),
                                 reportsTimeoutMs);
        const QVector<FrameReport> reports = fullReports(saver, 4);
        QCOMPARE(reports.size(), 4);
        int most = 0;
        for (const FrameReport &report : reports) {
            QCOMPARE(report.frameIntervalMs, 1000 / framesPerSecond);
            most = std::max(most, report.frames);
        }
        // Five frames in half a second, or six where a report's edges catch one more.
        if (framesPerSecond == 10)
            QVERIFY2(most <= 6, qPrintable(QString::number(most)));
        else
            QVERIFY2(most > 8, qPrintable(QString::number(most)));
    }
}

void FlightTest::speedSeenInThePicture_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("fullScale");
    QTest::newRow("scaled down") << screenSize << QStringList() << false;
    // Cheap enough at its rate that every frame is drawn whole: the view then draws
    // straight into its window without a framebuffer of its own (once, only into the
    // toolkit's, and the screen stayed black), as it always does on a graphics processor.
    // At 80x45 a machine with twelve processes waiting for its two cores drew at half
    // scale; 32x18 costs a sixth of that.
    QTest::newRow("full scale") << QSize(32, 18) << QStringList{QStringLiteral("--fps"), "10"}
                                << true;
}

namespace {

// Each report until one at full scale, if it comes within the time given.
bool waitForFullScale(SkyvaneRun &saver, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const std::optional<FrameReport> report = nextFullReport(saver, reportsTimeoutMs);
        if (!report)
            return false;
        if (report->renderScale == 1.0)
            return true;
    }
    return false;
}

} // namespace

// A second of the flight at four times its pace changes the picture more than a second at
// a quarter of it.
void FlightTest::speedSeenInThePicture()
{
    QFETCH(QSize, screen);
    QFETCH(QStringList, options);
    QFETCH(bool, fullScale);
    const XServer server(screen);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());
    QMap<QString, double> change;
    for (const QString &speed : {QStringLiteral("0.25"), QStringLiteral("4")}) {
        SkyvaneRun saver(
            server.display(),
            QStringList{QStringLiteral("/s"), QStringLiteral("--speed"), speed} + options,
            withChanges(frameReportingEnvironment(), {"XDG_CONFIG_HOME=" + config.path()}),
            QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
        const QVector<xcb_window_t> windows = x.waitForWindows(saver.pid(), 1, windowTimeoutMs);
        QCOMPARE(windows.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(saver.standardError().contains("first live frame"),
                                 reportsTimeoutMs);
        // Once the render scale has settled, which changes the picture too. A slow moment
        // of the machine may take the full-scale view a step down for a while: the second
        // is measured again until the scale held through it.
        for (int attempt = 0;; ++attempt) {
            if (fullScale)
                QVERIFY2(waitForFullScale(saver, 4 * reportsTimeoutMs),
                         "the saver never drew at full scale");
            else
                QCOMPARE(fullReports(saver, 2).size(), 2);
            const QImage before = x.grab(windows.first());
            QTest::qWait(1000);
            change[speed] = meanDifference(before, x.grab(windows.first()));
            const std::optional<FrameReport> after = nextFullReport(saver, reportsTimeoutMs);
            QVERIFY(after);
            if (!fullScale || after->renderScale == 1.0)
                break;
            QVERIFY2(attempt < 5, "the saver did not keep to full scale for a second");
        }
    }
    QVERIFY2(
        change["4"] > 3 * change["0.25"] && change["4"] > 1.0,
        qPrintable(QStringLiteral("%1 at 4x, %2 at 0.25x").arg(change["4"]).arg(change["0.25"])));
}

void FlightTest::halfRateOnBattery_data()
{
    QTest::addColumn<QStringList>("options");
    // UPower's state at the start: -1 where it comes only later.
    QTest::addColumn<int>("startsOnBattery");
    // "battery", "mains": a switch of the power source; "gone": UPower ends; "back on battery":
    // it starts again, which it tells by no change signal.
    QTest::addColumn<QStringList>("changes");
    // The repaint tick at the start, then after each change.
    QTest::addColumn<QVector<int>>("intervals");

    QTest::newRow("mains, battery, mains")
        << QStringList{"--fps", "20"} << 0 << QStringList{"battery", "mains"}
        << QVector<int>{50, 100, 50};
    QTest::newRow("starts on battery")
        << QStringList{"--fps", "40"} << 1 << QStringList{"mains", "battery"}
        << QVector<int>{50, 25, 50};
    QTest::newRow("--no-battery") << QStringList{"--fps", "20", "--no-battery"} << 0
                                  << QStringList{"battery", "mains"} << QVector<int>{50, 50, 50};
    // No UPower counts as mains; one that comes back, after a restart or an update, is asked.
    QTest::newRow("UPower restarted")
        << QStringList{"--fps", "20"} << 1 << QStringList{"gone", "back on battery"}
        << QVector<int>{100, 50, 100};
    QTest::newRow("UPower comes after the saver")
        << QStringList{"--fps", "20"} << -1 << QStringList{"back on battery"}
        << QVector<int>{50, 100};
}

void FlightTest::halfRateOnBattery()
{
    QFETCH(QStringList, options);
    QFETCH(int, startsOnBattery);
    QFETCH(QStringList, changes);
    QFETCH(QVector<int>, intervals);

    MockUPower upower(startsOnBattery < 0 ? std::nullopt : std::optional<bool>(startsOnBattery));
    if (!upower.problem().isEmpty())
        QFAIL(qPrintable(upower.problem()));
    const XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SkyvaneRun saver(server.display(), QStringList{QStringLiteral("/s")} + options,
                     withChanges(frameReportingEnvironment(),
                                 {"XDG_CONFIG_HOME=" + config.path(),
                                  "DBUS_SYSTEM_BUS_ADDRESS=" + upower.busAddress()}),
                     QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
    for (int step = 0; step < intervals.size(); ++step) {
        if (step > 0) {
            const QString &change = changes.at(step - 1);
            if (change == QLatin1String("gone"))
                QVERIFY(upower.stopUPower());
            else if (change == QLatin1String("back on battery"))
                QVERIFY(upower.startUPower(true));
            else
                QVERIFY(upower.setOnBattery(change == QLatin1String("battery")));
        }
        const int interval = intervals.at(step);
        // The change takes a moment to travel; then every report has the new tick.
        QTRY_VERIFY_WITH_TIMEOUT(!frameReports(saver).isEmpty() &&
                                     frameReports(saver).last().frameIntervalMs == interval,
                                 reportsTimeoutMs);
        for (const FrameReport &report : fullReports(saver, 2))
            QCOMPARE(report.frameIntervalMs, interval);
    }
    QVERIFY2(!saver.standardError().contains("rror"), saver.standardError().constData());
}

void FlightTest::endsWhileTheBusHangs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<DesignedEnd>("end");
    QTest::newRow("saver") << QStringList{"/s"} << DesignedEnd::SaverKey;
    QTest::newRow("preview") << QStringList{"/p", "HOST"} << DesignedEnd::PreviewHostGone;
}

// A system bus that takes the connection and never answers (stopped, hung) holds up nothing
// the user sees: the windows show and end as they should, where the battery is watched.
void FlightTest::endsWhileTheBusHangs()
{
    QFETCH(QStringList, arguments);
    QFETCH(DesignedEnd, end);

    MockUPower bus(true);
    if (!bus.problem().isEmpty())
        QFAIL(qPrintable(bus.problem()));
    bus.stopBus();
    const PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    HostWindow host(display.name(), QRect(10, 10, 48, 27));
    QVERIFY(host.isValid());
    SkyvaneRun run(
        display.name(), host.substituteInto(arguments),
        withChanges(environmentWithoutDaemon(), {"XDG_CONFIG_HOME=" + config.path(),
                                                 "DBUS_SYSTEM_BUS_ADDRESS=" + bus.busAddress()}));
    const QString problem = driveToDesignedEnd(end, display.name(), display.x(), run, &host);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(FlightTest)
#include "tst_flight.moc"
