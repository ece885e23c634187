#include "PrivateDisplay.h"
#include "SaverChecks.h"
#include "SkyvaneRun.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

namespace {

// Xorg with the dummy driver, showing two monitors side by side (xorg-two-screens.conf).
class TwoScreenXorg {
public:
    TwoScreenXorg() : server(QStringLiteral("Xorg"), arguments(logDirectory)) {}

    // The two monitors from left to right, or none when the server cannot give them;
    // then *reason says why.
    QVector<QRect> screens(QString *reason) const
    {
        if (!server.isReady()) {
            *reason = QStringLiteral("no two-screen server: ") + server.errorString();
            return {};
        }
        QVector<QRect> monitors = server.x().monitors();
        if (monitors.size() != 2) {
            *reason =
                QStringLiteral("the dummy server shows %1 monitors, not 2").arg(monitors.size());
            return {};
        }
        std::sort(monitors.begin(), monitors.end(), byPosition);
        return monitors;
    }

    QString display() const { return server.name(); }
    XConnection &x() const { return server.x(); }

private:
    static QStringList arguments(const QTemporaryDir &logDirectory)
    {
        return {QStringLiteral("-config"), QFINDTESTDATA("fixtures/xorg-two-screens.conf"),
                QStringLiteral("-logfile"), logDirectory.filePath(QStringLiteral("Xorg.log")),
                QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                // Leave the machine's virtual terminals alone.
                QStringLiteral("-sharevts"), QStringLiteral("-novtswitch")};
    }

    // Outlives the server, which writes its log until it ends.
    const QTemporaryDir logDirectory;
    PrivateDisplay server;
};

} // namespace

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
    // Decided once: a machine that can run the server must pass every case on it.
    const TwoScreenXorg server;
    QString unavailable;
    if (server.screens(&unavailable).isEmpty())
        QSKIP(qPrintable(unavailable));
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

    const TwoScreenXorg server;
    QString unavailable;
    const QVector<QRect> screens = server.screens(&unavailable);
    QVERIFY2(!screens.isEmpty(), qPrintable(unavailable));
    XConnection &x = server.x();

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, screens, &windows);
    if (QTest::currentTestFailed())
        return;

    movePointer(server.display(), x, saver, windows.first(),
                diagonalWalk(screens.at(0), 11) + diagonalWalk(screens.at(1), 11));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!saver.waitForExit(settleMs), "eleven moves over each screen ended the saver");
    QCOMPARE(x.windowsOfProcess(saver.pid()).size(), 2);
    QVERIFY(xdotool(server.display(), moveTo(offTheWalk(screens.at(lastScreen)))));
    verifyEndsWithSuccess(saver);
}

void TwoScreensTest::inputOnEitherEndsBoth_data()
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

void TwoScreensTest::inputOnEitherEndsBoth()
{
    QFETCH(int, screen);
    QFETCH(QStringList, input);

    const TwoScreenXorg server;
    QString unavailable;
    const QVector<QRect> screens = server.screens(&unavailable);
    QVERIFY2(!screens.isEmpty(), qPrintable(unavailable));
    XConnection &x = server.x();
    // One press only: a held key repeats, to whichever window has taken the focus.
    QVERIFY(x.setKeyRepeat(false));

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, screens, &windows);
    if (QTest::currentTestFailed())
        return;

    // Hidden over this window as over the other.
    movePointer(server.display(), x, saver, windows.first(), {screens.at(screen).center()});
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(x.cursorIsBlank(), windowTimeoutMs);
    QVERIFY(xdotool(server.display(), input));
    verifyEndsWithSuccess(saver);
}

QTEST_GUILESS_MAIN(TwoScreensTest)
#include "tst_twoscreens.moc"
