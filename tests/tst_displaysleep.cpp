#include "FrameReports.h"
#include "SkyvaneRun.h"
#include "XConnection.h"
#include "XServer.h"

#include <QtTest>
#include <cstdlib>

namespace {
const QSize screenSize(160, 90);
constexpr int timeoutMs = 20000;
} // namespace

// The saver draws no frames while the display sleeps (DPMS), and draws again as soon as
// it wakes: the diagnostic executable counts the frames. Where the X server has no DPMS
// extension, the test reports a skip.
class DisplaySleepTest : public QObject {
    Q_OBJECT

private slots:
    void saverPausesWhileAsleep();
};

void DisplaySleepTest::saverPausesWhileAsleep()
{
    const XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());
    const char dpms[] = "DPMS";
    const auto extension = xcb_query_extension_reply(
        x.handle(), xcb_query_extension(x.handle(), sizeof dpms - 1, dpms), nullptr);
    const bool hasPowerSaving = extension && extension->present;
    std::free(extension);
    if (!hasPowerSaving)
        QSKIP("this X server has no DPMS extension: its display cannot be put to sleep");

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")}, frameReportingEnvironment(),
                     QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
    QTRY_VERIFY_WITH_TIMEOUT(!framesPerReport(saver).isEmpty() && framesPerReport(saver).last() > 0,
                             timeoutMs);
    QVERIFY(runXTool(server.display(), QStringLiteral("xset"), {"dpms", "force", "off"}));
    QCOMPARE(framesInNextFullReport(saver, timeoutMs), 0);
    QCOMPARE(framesInNextFullReport(saver, timeoutMs), 0);
    QVERIFY(runXTool(server.display(), QStringLiteral("xset"), {"dpms", "force", "on"}));
    QVERIFY(framesInNextFullReport(saver, timeoutMs) > 0);
    QVERIFY(xdotool(server.display(), {"key", "a"}));
    QVERIFY(saver.waitForExit(timeoutMs));
    QCOMPARE(saver.exitCode(), 0);
}

QTEST_GUILESS_MAIN(DisplaySleepTest)
#include "tst_displaysleep.moc"
