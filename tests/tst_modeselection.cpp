/*
 * Starts the executable once per table row on a private X display of its own and compares the
 * window that appears with the kind the row expects. The data function pairs an argument list with
 * a window kind; the test function then waits for one drawn window, tells the kinds apart by
 * window-manager properties, geometry and title, and finally drives the run to the end that suits
 * its kind.
 */
#include "DesignedEnd.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"
#include "Waits.h"

#include <QtTest>

namespace {
enum class WindowKind { Saver, Settings };
}

// Lets QTest store the enum in a data column and fetch it again; the macro has to stand at global
// scope, hence outside the namespace above.
Q_DECLARE_METATYPE(WindowKind)

// The real executable started the ways a screensaver host or a user may start it: which
// window it shows, and that it ends with success when the user dismisses that window.
class ModeSelectionTest : public QObject {
    Q_OBJECT

private slots:
    void windowKind_data();
    void windowKind();
};

void ModeSelectionTest::windowKind_data()
{
    // QFETCH in windowKind() looks the columns up by these names and types, so both places change
    // together.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<WindowKind>("kind");

    QTest::newRow("no argument") << QStringList() << WindowKind::Settings;
    QTest::newRow("/s") << QStringList{"/s"} << WindowKind::Saver;
    QTest::newRow("/S") << QStringList{"/S"} << WindowKind::Saver;
    QTest::newRow("-s") << QStringList{"-s"} << WindowKind::Saver;
    QTest::newRow("/saver") << QStringList{"/saver"} << WindowKind::Saver;
    QTest::newRow("/s extra") << QStringList{"/s", "extra"} << WindowKind::Saver;
    // Without a leading slash or dash the letter does not select the saver.
    QTest::newRow("s alone") << QStringList{"s"} << WindowKind::Settings;
    QTest::newRow("/c") << QStringList{"/c"} << WindowKind::Settings;
    QTest::newRow("/c:1234") << QStringList{"/c:1234"} << WindowKind::Settings;
    QTest::newRow("/a") << QStringList{"/a"} << WindowKind::Settings;
    // Beyond Latin-1, yet "s" once case-folded (long s) or cut to its low byte (u with ogonek).
    QTest::newRow("/long s") << QStringList{QString::fromUtf8("/\u017F")} << WindowKind::Settings;
    QTest::newRow("/u with ogonek")
        << QStringList{QString::fromUtf8("/\u0173")} << WindowKind::Settings;
}

void ModeSelectionTest::windowKind()
{
    QFETCH(QStringList, arguments);
    QFETCH(WindowKind, kind);

    const QSize screenSize(64, 36);
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    // Declared after the display, so it is destroyed first, also when a failed check returns
    // early.
    SkyvaneRun run(display.name(), arguments);
    const QVector<xcb_window_t> windows = x.waitForWindows(run.pid(), 1, windowTimeoutMs);
    // Also guards first() below against an empty list after a timeout.
    QCOMPARE(windows.size(), 1);
    const xcb_window_t window = windows.first();
    QVERIFY(x.waitForDrawn(window, windowTimeoutMs));
    // Counted again once drawn, to catch a second window that came up meanwhile.
    QCOMPARE(x.windowsOfProcess(run.pid()).size(), 1);

    const bool fullScreen =
        x.atomNames(window, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN"));
    const bool dialog = x.atomNames(window, "_NET_WM_WINDOW_TYPE")
                            .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
    if (kind == WindowKind::Saver) {
        QCOMPARE(x.geometry(window), QRect(QPoint(), screenSize));
        QVERIFY(fullScreen);
        QVERIFY(!dialog);
    } else {
        QCOMPARE(x.title(window), QStringLiteral("Settings"));
        QVERIFY(dialog);
        QVERIFY(!fullScreen);
    }
    // An empty string means the run ended as designed; otherwise the text becomes the failure
    // message.
    const QString problem = driveToDesignedEnd(
        kind == WindowKind::Saver ? DesignedEnd::SaverKey : DesignedEnd::SettingsEscape,
        display.name(), x, run);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(ModeSelectionTest)
#include "tst_modeselection.moc"
