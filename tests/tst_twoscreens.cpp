/*
 * Runs the saver across two screens and checks what ends it. Both tests start a server and a saver
 * of their own for every data row, steer the pointer to a chosen screen, send the deciding input
 * and expect a successful exit. One test proves that mouse moves are counted per window; the other
 * that a single press over either screen is enough.
 */
#include "PrivateDisplay.h"
#include "SaverChecks.h"
#include "SkyvaneRun.h"
#include "TwoScreenXorg.h"

#include <QtTest>

// The saver on a real X server with two monitors: one window per screen, each counting
// its own mouse moves, and input on either ending both.
class TwoScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void movesCountPerWindow_data();
    void movesCountPerWindow();
    void inputOnEitherEndsBoth_data();
    void inputOnEitherEndsBoth();
};

void TwoScreensTest::initTestCase()
{
    // A skip raised in initTestCase makes Qt Test pass over every test function.
    SKIP_WITHOUT_TWO_SCREENS();
}

void TwoScreensTest::movesCountPerWindow_data()
{
    // Which screen's window gets the twelfth move after eleven over each.
    QTest::addColumn<int>("lastScreen");
    QTest::newRow("twelfth over the left screen") << 0;
    QTest::newRow("twelfth over the right screen") << 1;
}

void TwoScreensTest::movesCountPerWindow()
{
    QFETCH(int, lastScreen);

    // Declared before the saver, so it is destroyed after it.
    const TwoScreenXorg server;
    QVector<xcb_window_t> windows;
    const std::unique_ptr<SkyvaneRun> saver = server.startSaver(&windows);
    if (!saver)
        return;
    const QVector<QRect> screens = server.screens();
    XConnection &x = server.x();

    // The walks make 22 moves. With one shared count, the first move on the second screen would be
    // the twelfth and end the saver early.
    movePointer(server.display(), x, *saver, windows.first(),
                diagonalWalk(screens.at(0), 11) + diagonalWalk(screens.at(1), 11));
    // A failed check inside a helper returns only from that helper, so the test must stop itself.
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!saver->waitForExit(settleMs), "eleven moves over each screen ended the saver");
    QCOMPARE(x.windowsOfProcess(saver->pid()).size(), 2);
    QVERIFY(xdotool(server.display(), moveTo(offTheWalk(screens.at(lastScreen)))));
    verifyEndsWithSuccess(*saver);
}

void TwoScreensTest::inputOnEitherEndsBoth_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<QStringList>("input");

    // Only the press is sent, without a release.
    const QStringList keyPress{"keydown", "a"};
    const QStringList buttonPress{"mousedown", "1"};
    QTest::newRow("key over the left screen") << 0 << keyPress;
    QTest::newRow("key over the right screen") << 1 << keyPress;
    QTest::newRow("button over the left screen") << 0 << buttonPress;
    QTest::newRow("button over the right screen") << 1 << buttonPress;
}

void TwoScreensTest::inputOnEitherEndsBoth()
{
    QFETCH(int, screen);
    QFETCH(QStringList, input);

    const TwoScreenXorg server;
    QVector<xcb_window_t> windows;
    const std::unique_ptr<SkyvaneRun> saver = server.startSaver(&windows);
    if (!saver)
        return;

    // Hidden over this window as over the other.
    movePointer(server.display(), server.x(), *saver, windows.first(),
                {server.screens().at(screen).center()});
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(server.x().cursorIsBlank(), windowTimeoutMs);
    QVERIFY(xdotool(server.display(), input));
    verifyEndsWithSuccess(*saver);
}

QTEST_GUILESS_MAIN(TwoScreensTest)
#include "tst_twoscreens.moc"
