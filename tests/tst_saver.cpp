#include "PrivateDisplay.h"
#include "SaverChecks.h"
#include "SkyvaneRun.h"

#include <QtTest>
#include <csignal>

namespace {

const QSize screenSize(64, 36);

// Whether the process has a handler for the signal, from the mask the kernel shows.
bool catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    return false;
}

} // namespace

// The saver as a user meets it: the real executable on a private X server, real input.
class SaverTest : public QObject {
    Q_OBJECT

private slots:
    void keyPressEndsFullScreenSaver();
    void keyAsWindowMapsEndsSaver();
    void largeScreenDrawsSoonAndEndsSoon();
    void input_data();
    void input();
    void twelfthMouseMoveEndsSaver();
    void pointerIsBlankOverSaver();
    void closedWindowEndsSaver_data();
    void closedWindowEndsSaver();
    void keyWhileProgramIsBuiltEndsSaver();
    void screenBeyondLargestFramebufferIsTiled();
    void signalInFirstInstantEndsWithSuccess_data();
    void signalInFirstInstantEndsWithSuccess();
    void inputBeforeFirstWindowEndsSaver();
    void signalAtAnyStageEndsWithSuccess_data();
    void signalAtAnyStageEndsWithSuccess();
};

void SaverTest::keyPressEndsFullScreenSaver()
{
    PrivateDisplay display(QSize(160, 90));
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    const QVector<xcb_window_t> windows = x.waitForWindows(saver.pid(), 1, windowTimeoutMs);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(x.geometry(windows.first()), QRect(0, 0, 160, 90));
    QVERIFY(x.atomNames(windows.first(), "_NET_WM_STATE")
                .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
    QVERIFY(x.waitForDrawn(windows.first(), windowTimeoutMs));

    QVERIFY(xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")}));
    QVERIFY(saver.waitForExit(exitTimeoutMs));
    QCOMPARE(saver.exitCode(), 0);
}

// A user who presses a key the moment the saver appears must not have to press again.
void SaverTest::keyAsWindowMapsEndsSaver()
{
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    // Asked as often as the server answers, so that the key follows the mapping at once.
    QElapsedTimer waited;
    waited.start();
    while (x.windowsOfProcess(saver.pid()).isEmpty() && waited.elapsed() < windowTimeoutMs) {
    }
    QVERIFY(!x.windowsOfProcess(saver.pid()).isEmpty());
    QVERIFY(xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(saver);
}

// A screen of 1280x720 on software OpenGL: at every pixel a frame took seconds, and the
// first frame and the end on a key press waited for them. The bounds leave room for a
// loaded machine; the benchmark has the figures.
void SaverTest::largeScreenDrawsSoonAndEndsSoon()
{
    PrivateDisplay display(QSize(1280, 720));
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    QElapsedTimer sinceStart;
    sinceStart.start();
    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    const QVector<xcb_window_t> windows = x.waitForWindows(saver.pid(), 1, windowTimeoutMs);
    QCOMPARE(windows.size(), 1);
    QVERIFY(x.waitForDrawn(windows.first(), windowTimeoutMs));
    const qint64 firstFrameMs = sinceStart.elapsed();
    QVERIFY2(firstFrameMs < largeScreenFirstFrameBoundMs,
             qPrintable(QStringLiteral("first frame after %1 ms").arg(firstFrameMs)));

    // Frames go on meanwhile. The user has the screen back once the window is gone; the
    // process then ends as every run does, after deleting the rest.
    QTest::qWait(settleMs);
    QElapsedTimer sincePress;
    sincePress.start();
    QVERIFY(xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")}));
    QTRY_VERIFY_WITH_TIMEOUT(x.windowsOfProcess(saver.pid()).isEmpty(), exitTimeoutMs);
    const qint64 goneMs = sincePress.elapsed();
    QVERIFY(saver.waitForExit(exitTimeoutMs));
    QCOMPARE(saver.exitCode(), 0);
    QVERIFY2(goneMs < largeScreenEndBoundMs,
             qPrintable(QStringLiteral("window gone %1 ms after the key press").arg(goneMs)));
}

void SaverTest::input_data()
{
    // xdotool arguments run before the saver starts, so that a release can reach it alone.
    QTest::addColumn<QStringList>("beforeStart");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<bool>("endsSaver");
    // For a lone release: the kind, whose device the saver must hold so that the release
    // reaches it.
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

    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    QVERIFY(x.setKeyRepeat(false));
    if (!beforeStart.isEmpty())
        QVERIFY(xdotool(display.name(), beforeStart));

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {QRect(QPoint(), screenSize)}, &windows);
    if (QTest::currentTestFailed())
        return;
    // The saver holds the keyboard and the pointer: a release can only go to it. Its window
    // shows the still from the moment it is mapped, and the grab, which needs a mapped
    // window, follows a moment later.
    if (deliveredRelease != 0)
        QTRY_VERIFY2_WITH_TIMEOUT(x.heldByAnotherClient(uint8_t(deliveredRelease)),
                                  "the saver does not hold the device, so its input may go "
                                  "elsewhere",
                                  windowTimeoutMs);

    QVERIFY(xdotool(display.name(), input));
    if (!endsSaver) {
        // Answered once the saver has taken in all input that came before.
        QVERIFY2(x.ping(windows.first(), windowTimeoutMs), "the saver did not answer a ping");
        QVERIFY2(!saver.waitForExit(settleMs), "the input ended the saver");
        // It still listens: a key press ends it as usual.
        QVERIFY(xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("b")}));
    }
    verifyEndsWithSuccess(saver);
}

void SaverTest::twelfthMouseMoveEndsSaver()
{
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    const QRect screen(QPoint(), screenSize);
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {screen}, &windows);
    if (QTest::currentTestFailed())
        return;

    movePointer(display.name(), x, saver, windows.first(), diagonalWalk(screen, 11));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!saver.waitForExit(settleMs), "fewer than twelve moves ended the saver");
    QVERIFY(xdotool(display.name(), moveTo(offTheWalk(screen))));
    verifyEndsWithSuccess(saver);
}

void SaverTest::pointerIsBlankOverSaver()
{
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    // Without a visible pointer here, the check below could not fail.
    QVERIFY(!x.cursorImage().isNull());
    QVERIFY2(!x.cursorIsBlank(), "the pointer over the bare root window is blank already");

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {QRect(QPoint(), screenSize)}, &windows);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(x.cursorIsBlank(), windowTimeoutMs);

    QVERIFY(xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(saver);
}

void SaverTest::closedWindowEndsSaver_data()
{
    QTest::addColumn<QStringList>("environmentChanges");
    QTest::addColumn<bool>("destroyed");
    // The still picture that stands in where OpenGL cannot draw the clouds.
    const QStringList still{QStringLiteral("MESA_GL_VERSION_OVERRIDE=1.5")};
    QTest::newRow("clouds, closed") << QStringList() << false;
    QTest::newRow("still picture, closed") << still << false;
    QTest::newRow("clouds, destroyed") << QStringList() << true;
    QTest::newRow("still picture, destroyed") << still << true;
}

// A window manager's close button, or any other program that asks a window to close or
// destroys it outright: the saver ends with 0 rather than living on without a window that
// input could reach.
void SaverTest::closedWindowEndsSaver()
{
    QFETCH(QStringList, environmentChanges);
    QFETCH(bool, destroyed);
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    // A copy of its own, where the still picture's log goes.
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString executable = copySkyvane(directory.path());
    QVERIFY(!executable.isEmpty());

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")},
                     withChanges(environmentWithoutDaemon(), environmentChanges), executable);
    const QVector<xcb_window_t> windows = x.waitForWindows(saver.pid(), 1, windowTimeoutMs);
    QCOMPARE(windows.size(), 1);
    QVERIFY2(x.ping(windows.first(), windowTimeoutMs), "the saver did not answer a ping");
    if (destroyed) {
        xcb_destroy_window(x.handle(), windows.first());
        xcb_flush(x.handle());
    } else {
        x.askToClose(windows.first());
    }
    verifyEndsWithSuccess(saver);
}

// A new user's first run: the driver has no compiled shaders yet, and building the cloud
// program takes it seconds on a slow machine. The still shows meanwhile, and a key ends the
// saver as at any other moment, though the build cannot be stopped.
void SaverTest::keyWhileProgramIsBuiltEndsSaver()
{
    QTemporaryDir shaderCache;
    QVERIFY(shaderCache.isValid());
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")},
                     withChanges(environmentWithoutDaemon(),
                                 {QStringLiteral("MESA_SHADER_CACHE_DIR=") + shaderCache.path()}));
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {QRect(QPoint(), screenSize)}, &windows);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(saver);
}

// Wider than the largest framebuffer the driver allows (16384 pixels here): the toolkit could
// not draw one window over it, so windows that can cover it together.
void SaverTest::screenBeyondLargestFramebufferIsTiled()
{
    const QSize screen(16448, 64);
    XServer server(screen);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    const QVector<xcb_window_t> windows = x.waitForWindows(saver.pid(), 2, windowTimeoutMs);
    QCOMPARE(windows.size(), 2);
    QRegion covered;
    int area = 0;
    for (const xcb_window_t window : windows) {
        const QRect geometry = x.geometry(window);
        QVERIFY2(geometry.width() <= 16384,
                 qPrintable(QStringLiteral("a window %1 pixels wide").arg(geometry.width())));
        covered += geometry;
        area += geometry.width() * geometry.height();
        QVERIFY(x.waitForDrawn(window, windowTimeoutMs));
    }
    QCOMPARE(covered, QRegion(QRect(QPoint(), screen)));
    QCOMPARE(area, screen.width() * screen.height());

    QVERIFY(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(saver);
}

void SaverTest::signalInFirstInstantEndsWithSuccess_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// A daemon that changes its mind ends the saver it has just started: the signal comes as
// soon as the program catches it, before its toolkit or any window exists.
void SaverTest::signalInFirstInstantEndsWithSuccess()
{
    QFETCH(int, signalNumber);
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);

    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(saver.pid(), signalNumber), windowTimeoutMs);
    QCOMPARE(::kill(pid_t(saver.pid()), signalNumber), 0);
    verifyEndsWithSuccess(saver);
}

// A key pressed after the saver started but before it had a window (here: while it is
// stopped) ends it as soon as its windows show, as if they had been there.
void SaverTest::inputBeforeFirstWindowEndsSaver()
{
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    SkyvaneRun saver(display.name(), {QStringLiteral("/s")});
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(saver.pid(), SIGTERM), windowTimeoutMs);
    QCOMPARE(::kill(pid_t(saver.pid()), SIGSTOP), 0);
    QVERIFY(display.x().windowsOfProcess(saver.pid()).isEmpty());
    // Past the first moments, which the key that started a saver by hand may fall in.
    QTest::qWait(800);
    QVERIFY(xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")}));
    QCOMPARE(::kill(pid_t(saver.pid()), SIGCONT), 0);
    verifyEndsWithSuccess(saver);
}

void SaverTest::signalAtAnyStageEndsWithSuccess_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QVector<int>>("delaysMs");
    // The largest X id names no window: the preview waits seconds for its host to appear.
    QTest::newRow("preview waiting for its host")
        << QStringList{"/p", "4294967295"} << QVector<int>{300};
    QTest::newRow("saver in its first second")
        << QStringList{"/s"} << QVector<int>{0, 30, 80, 150, 250, 400, 600, 900};
}

// Wherever the program is when a daemon ends it (its toolkit starting, its windows being
// made, waiting outside the event loop), SIGTERM ends it with 0.
void SaverTest::signalAtAnyStageEndsWithSuccess()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVector<int>, delaysMs);
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    for (const int delayMs : delaysMs) {
        SkyvaneRun run(display.name(), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(run.pid(), SIGTERM), windowTimeoutMs);
        if (delayMs > 0)
            QTest::qSleep(delayMs);
        // A pid of 0 would signal this test's own process group.
        QVERIFY2(run.pid() > 0, run.standardError().constData());
        QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
        QVERIFY2(run.waitForExit(exitTimeoutMs), qPrintable(QString::number(delayMs)));
        QVERIFY2(run.exitCode() == 0, qPrintable(QStringLiteral("%1 ms: exit code %2, %3")
                                                     .arg(delayMs)
                                                     .arg(run.exitCode())
                                                     .arg(QString::fromUtf8(run.standardError()))));
    }
}

QTEST_GUILESS_MAIN(SaverTest)
#include "tst_saver.moc"
