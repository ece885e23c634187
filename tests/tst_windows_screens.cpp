#include "SaverChecks.h"
#include "SeamChecks.h"
#include "SkyvaneRun.h"
#include "TwoScreenXorg.h"
#include "WinePrefix.h"

#include <QtTest>
#include <algorithm>
#include <memory>

// The real Skyvane.scr under wine64 on Xorg with the dummy driver, whose two outputs wine
// shows a Windows program as two monitors: /s covers each with a window of its own, with
// the span choice stored in the registry one flight crosses the seam, and a key ends it with
// 0. Also with the left monitor at a negative position (Windows puts the primary monitor's
// corner at the origin), with monitors of different sizes, and with a monitor switched off
// while the saver runs. One server and one wine prefix for every case: setting a prefix up
// is the slow part.
class WindowsScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saverCoversEveryMonitor_data();
    void saverCoversEveryMonitor();
    void cleanupTestCase();

private:
    bool xrandr(const QStringList &arguments) const;
    // The saver's windows over the screens, ordered by position, once they match them.
    QVector<QRect> saverWindows(qint64 pid) const;

    std::unique_ptr<TwoScreenXorg> server;
    // Declared after the server: it ends its wine programs while the display still exists.
    std::unique_ptr<WinePrefix> wine;
    QString scr;
};

namespace {

using Steps = QVector<QStringList>;

const QString windowsBuild = QStringLiteral(SKYVANE_WINDOWS_BUILD);
constexpr int wineTimeoutMs = 60000;
const QString settingsKey = QStringLiteral("HKCU\\Software\\Skyvane\\Skyvane");
// Both outputs side by side at their first mode, the left one primary.
const Steps initialLayout{{"--output", "DUMMY0", "--mode", "64x36", "--pos", "0x0", "--primary",
                           "--output", "DUMMY1", "--mode", "64x36", "--pos", "64x0"}};

} // namespace

void WindowsScreensTest::initTestCase()
{
    if (!WinePrefix::unavailableReason().isEmpty())
        QSKIP(qPrintable(WinePrefix::unavailableReason()));
    scr = windowsBuild + QStringLiteral("/Skyvane.scr");
    if (!QFileInfo::exists(scr))
        QSKIP(qPrintable(scr + " is not built: scripts/windows builds it (and the static Qt it "
                               "needs, once, in about 40 minutes)"));
    // Decided once: a machine that can run the server must pass every case on it.
    const QString unavailable = TwoScreenXorg::outputChangesUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    server = std::make_unique<TwoScreenXorg>();
    VERIFY_TWO_SCREENS(*server);
    QVERIFY(server->x().setKeyRepeat(false));
    QVERIFY(xrandr({"--newmode", "80x45", "12.0", "80", "84", "88", "96", "45", "46", "47", "50"}));
    QVERIFY(xrandr({"--addmode", "DUMMY1", "80x45"}));
    wine = std::make_unique<WinePrefix>();
    QString error;
    QVERIFY2(wine->initialise(server->display(), &error), qPrintable(error));
    // The choice of one flight across all screens, as the settings dialog stores it.
    QByteArray output;
    QVERIFY2(wine->setRegistryValue(server->display(), settingsKey, QStringLiteral("spanScreens"),
                                    QStringLiteral("true"), wineTimeoutMs, &output) == 0,
             output.constData());
}

void WindowsScreensTest::cleanupTestCase()
{
    wine.reset();
    server.reset();
}

bool WindowsScreensTest::xrandr(const QStringList &arguments) const
{
    return runXTool(server->display(), QStringLiteral("xrandr"), arguments) &&
           // The dummy driver sees an output switched on only once the outputs are probed
           // again, as display settings tools do after a change.
           runXTool(server->display(), QStringLiteral("xrandr"), {QStringLiteral("--query")});
}

QVector<QRect> WindowsScreensTest::saverWindows(qint64 pid) const
{
    QVector<QRect> screens = server->x().monitors();
    std::sort(screens.begin(), screens.end(), byPosition);
    QVector<QRect> shown;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < wineTimeoutMs) {
        // Mapped windows only; wine gives a program tiny helper windows of its own too.
        shown.clear();
        for (xcb_window_t window : server->x().windowsOfProcess(pid)) {
            const QRect geometry = server->x().geometry(window);
            if (geometry.width() * geometry.height() > 16)
                shown.append(geometry);
        }
        std::sort(shown.begin(), shown.end(), byPosition);
        if (shown == screens)
            break;
        QTest::qWait(50);
    }
    return shown;
}

void WindowsScreensTest::saverCoversEveryMonitor_data()
{
    // xrandr steps before the saver starts and while it runs.
    QTest::addColumn<Steps>("layout");
    QTest::addColumn<Steps>("changes");

    QTest::newRow("side by side") << Steps() << Steps();
    // The right one primary: under Windows the left monitor then lies at x -64.
    QTest::newRow("left monitor at a negative position")
        << Steps{{"--output", "DUMMY1", "--primary"}} << Steps();
    QTest::newRow("different sizes")
        << Steps{{"--output", "DUMMY1", "--mode", "80x45", "--pos", "64x0"}} << Steps();
    QTest::newRow("one switched off while it runs")
        << Steps() << Steps{{"--output", "DUMMY1", "--off"}};
}

void WindowsScreensTest::saverCoversEveryMonitor()
{
    QFETCH(Steps, layout);
    QFETCH(Steps, changes);
    for (const QStringList &step : initialLayout + layout)
        QVERIFY2(xrandr(step), qPrintable(step.join(QLatin1Char(' '))));
    XConnection &x = server->x();
    QVector<QRect> screens = x.monitors();
    std::sort(screens.begin(), screens.end(), byPosition);
    QCOMPARE(screens.size(), 2);

    QVERIFY(xdotool(server->display(), moveTo(screens.last().center())));
    SkyvaneRun saver(server->display(), {scr, QStringLiteral("/s")},
                     wine->environment(server->display()), WinePrefix::loader());
    QCOMPARE(saverWindows(saver.pid()), screens);
    // One flight: the seam as smooth as the picture beside it, once the clouds fly.
    const QImage first = x.grab(x.root());
    QTRY_VERIFY_WITH_TIMEOUT(x.grab(x.root()) != first, wineTimeoutMs);
    verifySeamsSmooth([&x] { return x.grab(x.root()); }, screens);
    if (QTest::currentTestFailed())
        return;

    for (const QStringList &step : changes)
        QVERIFY2(xrandr(step), qPrintable(step.join(QLatin1Char(' '))));
    if (!changes.isEmpty()) {
        screens = x.monitors();
        // Windows tells every top-level window of a change of monitors with
        // WM_DISPLAYCHANGE, upon which the toolkit looks at the monitors again; wine 8.0's
        // desktop process updates its own list of monitors when an X output goes, but sends
        // that message to no window, and the program never learns of it.
        QEXPECT_FAIL("one switched off while it runs",
                     "wine's fault: wine 8.0 sends no WM_DISPLAYCHANGE to a program's windows "
                     "when an X output is switched off, so the toolkit keeps the monitor",
                     Abort);
        QCOMPARE(saverWindows(saver.pid()), screens);
    }
    // The pointer stays over a window of the saver: wine hands a key to the window under it.
    QVERIFY(xdotool(server->display(), moveTo(screens.first().center())));
    QVERIFY(xdotool(server->display(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(saver);
}

QTEST_GUILESS_MAIN(WindowsScreensTest)
#include "tst_windows_screens.moc"
