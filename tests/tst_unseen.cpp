#include "FrameReports.h"
#include "HostWindow.h"
#include "SkyvaneRun.h"
#include "XServer.h"

#include <QtTest>
#include <memory>

namespace {

const QSize screenSize(160, 90);
const QRect hostGeometry(20, 10, 48, 27);
constexpr int timeoutMs = 20000;

// How the host goes out of sight.
enum class Unseen { HostUnmapped, HostCovered, FrameUnmapped };

} // namespace

Q_DECLARE_METATYPE(Unseen)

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
    QTest::addColumn<Unseen>("unseen");
    QTest::newRow("host unmapped") << Unseen::HostUnmapped;
    QTest::newRow("host covered by another window") << Unseen::HostCovered;
    // As a window manager frames a window after the preview has begun to watch it.
    QTest::newRow("host moved into a window that is then unmapped") << Unseen::FrameUnmapped;
}

void UnseenTest::previewPausesWhileHostUnseen()
{
    QFETCH(Unseen, unseen);

    const XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    HostWindow host(server.display(), hostGeometry);
    QVERIFY(host.isValid());
    SkyvaneRun preview(server.display(), {QStringLiteral("--window-id"), host.hexId()},
                       frameReportingEnvironment(), QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
    // The clouds move: more than the still, which is drawn once or twice, in a report.
    QTRY_VERIFY_WITH_TIMEOUT(
        !framesPerReport(preview).isEmpty() && framesPerReport(preview).last() > 3, timeoutMs);

    // A window of another program over the whole host, a little larger; or a frame around it.
    std::unique_ptr<HostWindow> other;
    if (unseen != Unseen::HostUnmapped)
        other = std::make_unique<HostWindow>(server.display(), hostGeometry.adjusted(-2, -2, 2, 2));
    if (unseen == Unseen::FrameUnmapped) {
        host.moveInto(*other, QPoint(2, 2));
        QVERIFY(framesInNextFullReport(preview, timeoutMs) > 0);
    }
    if (unseen == Unseen::HostUnmapped)
        host.setMapped(false);
    else if (unseen == Unseen::FrameUnmapped)
        other->setMapped(false);
    QCOMPARE(framesInNextFullReport(preview, timeoutMs), 0);
    QCOMPARE(framesInNextFullReport(preview, timeoutMs), 0);

    if (unseen == Unseen::HostUnmapped)
        host.setMapped(true);
    else if (unseen == Unseen::FrameUnmapped)
        other->setMapped(true);
    else
        other.reset();
    QVERIFY(framesInNextFullReport(preview, timeoutMs) > 0);

    host.destroy();
    QVERIFY(preview.waitForExit(timeoutMs));
    QCOMPARE(preview.exitCode(), 0);
}

QTEST_GUILESS_MAIN(UnseenTest)
#include "tst_unseen.moc"
