#include "SaverChecks.h"
#include "SkyvaneRun.h"
#include "TwoScreenXorg.h"
#include "XConnection.h"

#include <QtTest>
#include <algorithm>

namespace {

// What the desktop shows where no saver window covers it; no cloud is ever this colour.
constexpr QRgb desktopColour = 0xff00ff;

using Steps = QVector<QStringList>;

bool xrandr(const QString &display, const QStringList &arguments)
{
    return runXTool(display, QStringLiteral("xrandr"), arguments);
}

void paintDesktop(XConnection &x)
{
    const uint32_t colour = desktopColour;
    xcb_change_window_attributes(x.handle(), x.root(), XCB_CW_BACK_PIXEL, &colour);
    xcb_clear_area(x.handle(), 0, x.root(), 0, 0, 0, 0);
    xcb_flush(x.handle());
}

// What is wrong with the saver's cover of the screens: empty when each screen has exactly
// one window of the saver's, of the screen's own geometry, and no pixel of any screen
// shows the desktop.
QString coverProblem(const XConnection &x, qint64 pid)
{
    QVector<QRect> screens = x.monitors();
    QVector<QRect> windows;
    for (xcb_window_t window : x.windowsOfProcess(pid))
        windows.append(x.geometry(window));
    std::sort(screens.begin(), screens.end(), byPosition);
    std::sort(windows.begin(), windows.end(), byPosition);
    const auto text = [](const QVector<QRect> &rectangles) {
        QStringList parts;
        for (const QRect &r : rectangles)
            parts.append(
                QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()));
        return parts.join(QLatin1Char(' '));
    };
    if (windows != screens)
        return QStringLiteral("windows %1 on screens %2").arg(text(windows), text(screens));
    const QImage desktop = x.grab(x.root());
    for (const QRect &screen : screens) {
        int uncovered = 0;
        for (int y = screen.top(); y <= screen.bottom(); ++y)
            for (int x = screen.left(); x <= screen.right(); ++x)
                uncovered += (desktop.pixel(x, y) & 0xffffff) == desktopColour;
        if (uncovered > 0)
            return QStringLiteral("%1 of %2 pixels of the screen %3 show the desktop")
                .arg(uncovered)
                .arg(screen.width() * screen.height())
                .arg(text({screen}));
    }
    return QString();
}

} // namespace

// The saver on Xorg with the dummy driver while xrandr changes its outputs: after each
// change every screen is covered exactly by one saver window, and input still ends it.
class ScreenChangesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void coverFollowsScreens_data();
    void coverFollowsScreens();
};

void ScreenChangesTest::initTestCase()
{
    // Decided once: a machine that can run the server must pass every case on it.
    const QString unavailable = TwoScreenXorg::outputChangesUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
}

void ScreenChangesTest::coverFollowsScreens_data()
{
    // xrandr commands in turn, each followed by a check of the cover; then input at the
    // centre of the last screen from the left and top.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("input");

    const QStringList keyPress{"key", "a"};
    const QStringList buttonPress{"click", "1"};
    const QStringList thirdOn{"--output", "DUMMY2", "--mode", "64x36", "--right-of", "DUMMY1"};
    const QStringList newMode{"--newmode", "80x45", "12.0", "80", "84", "88",
                              "96",        "45",    "46",   "47", "50"};
    QTest::newRow("switch an output on")
        << Steps{{"--addmode", "DUMMY2", "64x36"}, thirdOn} << buttonPress;
    QTest::newRow("switch an output off") << Steps{{"--output", "DUMMY1", "--off"}} << keyPress;
    QTest::newRow("resize an output") << Steps{newMode,
                                               {"--addmode", "DUMMY1", "80x45"},
                                               {"--output", "DUMMY1", "--mode", "80x45"}}
                                      << buttonPress;
    QTest::newRow("move an output below the other")
        << Steps{{"--output", "DUMMY1", "--pos", "0x36"}} << keyPress;
    QTest::newRow("change the primary output")
        << Steps{{"--output", "DUMMY1", "--primary"}} << keyPress;
    QTest::newRow("one change after another") << Steps{{"--addmode", "DUMMY2", "64x36"},
                                                       thirdOn,
                                                       newMode,
                                                       {"--addmode", "DUMMY0", "80x45"},
                                                       {"--output", "DUMMY0", "--mode", "80x45"},
                                                       {"--output", "DUMMY1", "--pos", "0x45"},
                                                       {"--output", "DUMMY1", "--primary"},
                                                       {"--output", "DUMMY0", "--off"}}
                                              << buttonPress;
}

void ScreenChangesTest::coverFollowsScreens()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, input);

    const TwoScreenXorg server;
    VERIFY_TWO_SCREENS(server);
    XConnection &x = server.x();
    paintDesktop(x);
    QVector<xcb_window_t> windows;
    const std::unique_ptr<SkyvaneRun> saver = server.startSaver(&windows);
    if (!saver)
        return;
    // The desktop's colour is no black: the windows' first frames are awaited here.
    QTRY_COMPARE_WITH_TIMEOUT(coverProblem(x, saver->pid()), QString(), windowTimeoutMs);

    for (const QStringList &step : steps) {
        QVERIFY2(xrandr(server.display(), step), qPrintable(step.join(QLatin1Char(' '))));
        // The dummy driver finds an output that was switched on connected only when the
        // outputs are probed again, as display settings tools do after a change; until
        // then the toolkit sees no new screen.
        QVERIFY(xrandr(server.display(), {QStringLiteral("--query")}));
        QTRY_COMPARE_WITH_TIMEOUT(coverProblem(x, saver->pid()), QString(), windowTimeoutMs);
    }

    QVector<QRect> changed = x.monitors();
    std::sort(changed.begin(), changed.end(), byPosition);
    QVERIFY(xdotool(server.display(), moveTo(changed.last().center()) + input));
    verifyEndsWithSuccess(*saver);
}

QTEST_GUILESS_MAIN(ScreenChangesTest)
#include "tst_screenchanges.moc"
