#include "DesignedEnd.h"
#include "HostWindow.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"
#include "Waits.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

// Every end is the normal end: the event loop returns, every window the program showed is
// deleted, the threads that watched for the end are joined, and only then does the process
// go, with exit code 0. The diagnostic executable says at its very end what was left. No
// process is left either: no message bus is started for a session that runs none.
class CleanEndTest : public QObject {
    Q_OBJECT

private slots:
    void endLeavesNothing_data();
    void endLeavesNothing();
};

namespace {

const QSize screenSize(160, 90);
const QRect hostGeometry(20, 10, 48, 27);

enum class End { SaverKey, SettingsEscape, PreviewHostGone, PreviewTerminated };

} // namespace

Q_DECLARE_METATYPE(End)

void CleanEndTest::endLeavesNothing_data()
{
    QTest::addColumn<End>("end");

    QTest::newRow("saver, key press") << End::SaverKey;
    QTest::newRow("settings, Escape") << End::SettingsEscape;
    QTest::newRow("preview, host destroyed") << End::PreviewHostGone;
    QTest::newRow("preview, SIGTERM") << End::PreviewTerminated;
}

void CleanEndTest::endLeavesNothing()
{
    QFETCH(End, end);

    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    HostWindow host(display.name(), hostGeometry);
    QVERIFY(host.isValid());
    const bool preview = end == End::PreviewHostGone || end == End::PreviewTerminated;
    const QStringList arguments =
        preview                ? QStringList{QStringLiteral("/p"), QString::number(host.id())}
        : end == End::SaverKey ? QStringList{QStringLiteral("/s")}
                               : QStringList();
    // A session without a message bus, as on a bare X server: nothing may start one.
    const QTemporaryDir runtimeDirectory;
    QVERIFY(runtimeDirectory.isValid());
    QProcessEnvironment environment = environmentWithoutDaemon();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory.path());
    SkyvaneRun run(display.name(), arguments, environment,
                   QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));

    // Ended once the clouds are live: an end while the cloud program is still being built
    // cannot wait for the driver, and the process then goes at once (tst_saver shows it).
    QTRY_VERIFY_WITH_TIMEOUT(run.standardError().contains("first live frame"), windowTimeoutMs);

    switch (end) {
    case End::SaverKey:
        QCOMPARE(driveToDesignedEnd(DesignedEnd::SaverKey, display.name(), display.x(), run),
                 QString());
        break;
    case End::SettingsEscape:
        QCOMPARE(driveToDesignedEnd(DesignedEnd::SettingsEscape, display.name(), display.x(), run),
                 QString());
        break;
    case End::PreviewHostGone:
        QCOMPARE(driveToDesignedEnd(DesignedEnd::PreviewHostGone, display.name(), display.x(), run,
                                    &host),
                 QString());
        break;
    case End::PreviewTerminated: {
        const xcb_window_t embedded = display.x().waitForChild(host.id(), windowTimeoutMs);
        QVERIFY2(embedded != XCB_WINDOW_NONE, run.standardError().constData());
        QVERIFY(display.x().waitForDrawn(embedded, windowTimeoutMs));
        QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
        QVERIFY(run.waitForExit(exitTimeoutMs));
        QCOMPARE(run.exitCode(), 0);
        break;
    }
    }

    const QRegularExpression endReport(
        QStringLiteral("at the end: (\\d+) of (\\d+) windows not deleted"));
    const QRegularExpressionMatch report = endReport.match(QString::fromUtf8(run.standardError()));
    QVERIFY2(report.hasMatch(), run.standardError().constData());
    QCOMPARE(report.captured(1).toInt(), 0);
    QVERIFY(report.captured(2).toInt() >= 1);

    // A bus started for the display would outlive the run, as long as the display.
    QCOMPARE(display.x().sessionBusStarted(), QByteArray());
}

QTEST_GUILESS_MAIN(CleanEndTest)
#include "tst_cleanend.moc"
