#include "SkyvaneRun.h"
#include "XConnection.h"
#include "XServer.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

namespace {

constexpr int windowTimeoutMs = 20000;
constexpr int exitTimeoutMs = 10000;
// How long input that must not end the saver is given to end it all the same.
constexpr int settleMs = 1000;
// Qt merges a mouse move with the next one when both wait in its queue, which happens
// while it renders a frame; a pause well above a frame's time keeps every move apart.
// Tiny screens keep frames short even on a loaded machine.
constexpr int movePauseMs = 200;

const QSize screenSize(64, 36);

// xdotool arguments for one mouse move to point, after a pause.
QStringList moveTo(const QPoint &point)
{
    return {QStringLiteral("sleep"), QString::number(movePauseMs / 1000.0),
            QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

// xdotool arguments for count mouse moves to distinct points on the diagonal of area,
// from its top left towards its bottom right, each after a pause.
QStringList pointerWalk(const QRect &area, int count)
{
    QStringList arguments;
    for (int i = 0; i < count; ++i)
        arguments += moveTo(area.topLeft() + QPoint(1 + i * (area.width() - 2) / count,
                                                    1 + i * (area.height() - 2) / count));
    return arguments;
}

// A point of area that no pointerWalk over it passes through.
QPoint offTheWalk(const QRect &area)
{
    return area.bottomLeft() + QPoint(2, -2);
}

bool byPosition(const QRect &a, const QRect &b)
{
    return std::make_pair(a.x(), a.y()) < std::make_pair(b.x(), b.y());
}

// Waits until the saver shows one full-screen window on each of the screens, each with
// its first frame drawn, and hands them back ordered like the screens, by position.
void verifySaverWindows(const XConnection &x, const SkyvaneRun &saver, QVector<QRect> screens,
                        QVector<xcb_window_t> *windows)
{
    *windows = x.waitForWindows(saver.pid(), screens.size(), windowTimeoutMs);
    QCOMPARE(windows->size(), screens.size());
    for (xcb_window_t window : *windows) {
        QVERIFY(x.atomNames(window, "_NET_WM_STATE")
                    .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
        QVERIFY(x.waitForDrawn(window, windowTimeoutMs));
    }
    std::sort(windows->begin(), windows->end(), [&x](xcb_window_t a, xcb_window_t b) {
        return byPosition(x.geometry(a), x.geometry(b));
    });
    QVector<QRect> shown;
    for (xcb_window_t window : *windows)
        shown.append(x.geometry(window));
    std::sort(screens.begin(), screens.end(), byPosition);
    QCOMPARE(shown, screens);
}

void verifyEndsWithSuccess(SkyvaneRun &saver)
{
    QVERIFY2(saver.waitForExit(exitTimeoutMs), "the saver is still running");
    QCOMPARE(saver.exitCode(), 0);
}

// Xorg with the dummy driver, showing two monitors side by side (xorg-two-screens.conf).
class TwoScreenXorg {
public:
    TwoScreenXorg() : server(QStringLiteral("Xorg"), arguments(logDirectory)) {}

    // The two monitors from left to right, or none when the server cannot give them;
    // then *reason says why.
    QVector<QRect> screens(QString *reason) const
    {
        if (!server.isRunning()) {
            *reason = QStringLiteral("no two-screen server: ") + server.errorString();
            return {};
        }
        QVector<QRect> monitors = XConnection(server.display()).monitors();
        if (monitors.size() != 2) {
            *reason =
                QStringLiteral("the dummy server shows %1 monitors, not 2").arg(monitors.size());
            return {};
        }
        std::sort(monitors.begin(), monitors.end(), byPosition);
        return monitors;
    }

    QString display() const { return server.display(); }

private:
    static QStringList arguments(const QTemporaryDir &logDirectory)
    {
        return {QStringLiteral("-config"), QFINDTESTDATA("xorg-two-screens.conf"),
                QStringLiteral("-logfile"), logDirectory.filePath(QStringLiteral("Xorg.log")),
                QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                // Leave the machine's virtual terminals alone.
                QStringLiteral("-sharevts"), QStringLiteral("-novtswitch")};
    }

    // Outlives the server, which writes its log until it ends.
    const QTemporaryDir logDirectory;
    XServer server;
};

} // namespace

// The saver as a user meets it: the real executable on a private X server, real input.
class SaverTest : public QObject {
    Q_OBJECT

private slots:
    void keyPressEndsFullScreenSaver();
    void input_data();
    void input();
    void twelfthMouseMoveEndsSaver();
    void pointerIsBlankOverSaver();
    void twoScreensCountMovesPerWindow_data();
    void twoScreensCountMovesPerWindow();
    void twoScreensEndTogether_data();
    void twoScreensEndTogether();
};

void SaverTest::keyPressEndsFullScreenSaver()
{
    XServer server(QSize(160, 90));
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    const QVector<xcb_window_t> windows = x.waitForWindows(saver.pid(), 1, 20000);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(x.geometry(windows.first()), QRect(0, 0, 160, 90));
    QVERIFY(x.atomNames(windows.first(), "_NET_WM_STATE")
                .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
    QVERIFY(x.waitForDrawn(windows.first(), 20000));

    QVERIFY(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("a")}));
    QVERIFY(saver.waitForExit(5000));
    QCOMPARE(saver.exitCode(), 0);
}

void SaverTest::input_data()
{
    // xdotool arguments run before the saver starts, so that a release can reach it alone.
    QTest::addColumn<QStringList>("beforeStart");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<bool>("endsSaver");
    // For input that must not end the saver: the release that shows it reached the window.
    // A wheel turn's release goes to the grab of its press, the saver's alone; but a press
    // always reaches the window under the pointer.
    QTest::addColumn<int>("deliveredRelease");

    const QStringList none;
    QTest::newRow("letter key press") << none << QStringList{"keydown", "a"} << true << 0;
    QTest::newRow("modifier key press") << none << QStringList{"keydown", "Shift_L"} << true << 0;
    QTest::newRow("left button press") << none << QStringList{"mousedown", "1"} << true << 0;
    QTest::newRow("right button press") << none << QStringList{"mousedown", "3"} << true << 0;
    QTest::newRow("wheel turns") << none << QStringList{"click", "4", "click", "5",
                                                        "click", "6", "click", "7"}
                                 << false << 0;
    QTest::newRow("lone key release") << QStringList{"keydown", "a"} << QStringList{"keyup", "a"}
                                      << false << int(XCB_KEY_RELEASE);
    QTest::newRow("lone button release")
        << QStringList{"mousedown", "1"} << QStringList{"mouseup", "1"} << false
        << int(XCB_BUTTON_RELEASE);
}

void SaverTest::input()
{
    QFETCH(QStringList, beforeStart);
    QFETCH(QStringList, input);
    QFETCH(bool, endsSaver);
    QFETCH(int, deliveredRelease);

    XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());
    QVERIFY(x.setKeyRepeat(false));
    if (!beforeStart.isEmpty())
        QVERIFY(xdotool(server.display(), beforeStart));

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {QRect(QPoint(), screenSize)}, &windows);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(x.watchReleases(windows.first()));

    QVERIFY(xdotool(server.display(), input));
    if (!endsSaver) {
        if (deliveredRelease != 0)
            QVERIFY2(x.waitForRelease(uint8_t(deliveredRelease), windowTimeoutMs),
                     "the input never reached the saver window");
        QVERIFY2(!saver.waitForExit(settleMs), "the input ended the saver");
        // It still listens: a key press ends it as usual.
        QVERIFY(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("b")}));
    }
    verifyEndsWithSuccess(saver);
}

void SaverTest::twelfthMouseMoveEndsSaver()
{
    XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    const QRect screen(QPoint(), screenSize);
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {screen}, &windows);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(xdotool(server.display(), pointerWalk(screen, 11)));
    QVERIFY2(!saver.waitForExit(settleMs), "fewer than twelve moves ended the saver");
    QVERIFY(xdotool(server.display(), moveTo(offTheWalk(screen))));
    verifyEndsWithSuccess(saver);
}

void SaverTest::pointerIsBlankOverSaver()
{
    XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());
    // Without a visible pointer here, the check below could not fail.
    QVERIFY(!x.cursorImage().isNull());
    QVERIFY2(!x.cursorIsBlank(), "the pointer over the bare root window is blank already");

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {QRect(QPoint(), screenSize)}, &windows);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(x.cursorIsBlank(), windowTimeoutMs);

    QVERIFY(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(saver);
}

void SaverTest::twoScreensCountMovesPerWindow_data()
{
    // Which screen's window gets the twelfth move after eleven over each.
    QTest::addColumn<int>("lastScreen");
    QTest::newRow("twelfth over the left screen") << 0;
    QTest::newRow("twelfth over the right screen") << 1;
}

void SaverTest::twoScreensCountMovesPerWindow()
{
    QFETCH(int, lastScreen);

    const TwoScreenXorg server;
    QString unavailable;
    const QVector<QRect> screens = server.screens(&unavailable);
    if (screens.isEmpty())
        QSKIP(qPrintable(unavailable));
    XConnection x(server.display());
    QVERIFY(x.isValid());

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, screens, &windows);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(
        xdotool(server.display(), pointerWalk(screens.at(0), 11) + pointerWalk(screens.at(1), 11)));
    QVERIFY2(!saver.waitForExit(settleMs), "eleven moves over each screen ended the saver");
    QCOMPARE(x.windowsOfProcess(saver.pid()).size(), 2);
    QVERIFY(xdotool(server.display(), moveTo(offTheWalk(screens.at(lastScreen)))));
    verifyEndsWithSuccess(saver);
}

void SaverTest::twoScreensEndTogether_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<QStringList>("input");

    const QStringList keyPress{"keydown", "a"};
    const QStringList buttonPress{"mousedown", "1"};
    QTest::newRow("key over the left screen") << 0 << keyPress;
    QTest::newRow("key over the right screen") << 1 << keyPress;
    QTest::newRow("button over the left screen") << 0 << buttonPress;
    QTest::newRow("button over the right screen") << 1 << buttonPress;
}

void SaverTest::twoScreensEndTogether()
{
    QFETCH(int, screen);
    QFETCH(QStringList, input);

    const TwoScreenXorg server;
    QString unavailable;
    const QVector<QRect> screens = server.screens(&unavailable);
    if (screens.isEmpty())
        QSKIP(qPrintable(unavailable));
    XConnection x(server.display());
    QVERIFY(x.isValid());
    // One press only: a held key repeats, to whichever window has taken the focus.
    QVERIFY(x.setKeyRepeat(false));

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, screens, &windows);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(xdotool(server.display(), moveTo(screens.at(screen).center())));
    QTRY_VERIFY_WITH_TIMEOUT(x.cursorIsBlank(), windowTimeoutMs);
    QVERIFY(xdotool(server.display(), input));
    verifyEndsWithSuccess(saver);
}

QTEST_GUILESS_MAIN(SaverTest)
#include "tst_saver.moc"
