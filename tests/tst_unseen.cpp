#include "HostWindow.h"
#include "SkyvaneRun.h"
#include "XServer.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

const QSize screenSize(160, 90);
const QRect hostGeometry(20, 10, 48, 27);
constexpr int timeoutMs = 20000;

// The diagnostic executable, reporting its frames every half second.
QProcessEnvironment reportingEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    environment.insert(QStringLiteral("SKYVANE_REPORT_INTERVAL_MS"), QStringLiteral("500"));
    return environment;
}

// The frames drawn in each report so far, oldest first.
QVector<int> framesPerReport(SkyvaneRun &run)
{
    static const QRegularExpression report(
        QStringLiteral("frames \\d+ in total, (\\d+) in the last"));
    QVector<int> frames;
    auto matches = report.globalMatch(QString::fromUtf8(run.standardError()));
    while (matches.hasNext())
        frames.append(matches.next().captured(1).toInt());
    return frames;
}

// The frames of the first report that starts after this moment; -1 if none came.
int framesInNextFullReport(SkyvaneRun &run)
{
    // The next report may have begun before the moment; the one after it has not.
    const int reports = framesPerReport(run).size();
    QElapsedTimer waited;
    waited.start();
    while (framesPerReport(run).size() < reports + 2) {
        if (waited.elapsed() > timeoutMs)
            return -1;
        QTest::qWait(100);
    }
    return framesPerReport(run).at(reports + 1);
}

} // namespace

// A preview whose host window nobody can see draws no frames, and draws again as soon as
// the host is seen: the diagnostic executable counts the frames.
class UnseenTest : public QObject {
    Q_OBJECT

private slots:
    void previewPausesWhileHostUnseen_data();
    void previewPausesWhileHostUnseen();
};

void UnseenTest::previewPausesWhileHostUnseen_data()
{
    QTest::addColumn<bool>("covered");
    QTest::newRow("host unmapped") << false;
    QTest::newRow("host covered by another window") << true;
}

void UnseenTest::previewPausesWhileHostUnseen()
{
    QFETCH(bool, covered);

    const XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    HostWindow host(server.display(), hostGeometry);
    QVERIFY(host.isValid());
    SkyvaneRun preview(server.display(), {QStringLiteral("--window-id"), host.hexId()},
                       reportingEnvironment(), QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
    QTRY_VERIFY_WITH_TIMEOUT(
        !framesPerReport(preview).isEmpty() && framesPerReport(preview).last() > 0, timeoutMs);

    // A window of another program over the whole host, a little larger.
    std::unique_ptr<HostWindow> cover;
    if (covered)
        cover = std::make_unique<HostWindow>(server.display(), hostGeometry.adjusted(-2, -2, 2, 2));
    else
        host.setMapped(false);
    QCOMPARE(framesInNextFullReport(preview), 0);
    QCOMPARE(framesInNextFullReport(preview), 0);

    if (covered)
        cover.reset();
    else
        host.setMapped(true);
    QVERIFY(framesInNextFullReport(preview) > 0);

    host.destroy();
    QVERIFY(preview.waitForExit(timeoutMs));
    QCOMPARE(preview.exitCode(), 0);
}

QTEST_GUILESS_MAIN(UnseenTest)
#include "tst_unseen.moc"
