#include "FrameReports.h"
#include "HostWindow.h"
#include "SkyvaneRun.h"
#include "XServer.h"

#include <QDir>
#include <QtTest>
#include <memory>

namespace {

const QSize screenSize(160, 90);
const QRect hostGeometry(20, 10, 48, 27);
constexpr int timeoutMs = 20000;
// How long wake-ups are counted, and how many a second a paused saver or preview may have:
// its own few (two of them the diagnostic build's report), far below the hundred of a watch
// that polls. Load adds none: a thread that waits wakes only when what it waits for comes.
constexpr int wakeUpCountMs = 4000;
constexpr double pausedWakeUpsPerSecond = 5.0;

// The times the process's threads gave up the processor to wait, all threads together.
qint64 wakeUps(qint64 pid)
{
    qint64 count = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                count += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return count;
}

// The same a second, counted over a few seconds.
double wakeUpsPerSecond(qint64 pid)
{
    const qint64 before = wakeUps(pid);
    QElapsedTimer counted;
    counted.start();
    QTest::qWait(wakeUpCountMs);
    return (wakeUps(pid) - before) * 1000.0 / counted.elapsed();
}

// How the host goes out of sight.
enum class Unseen { HostUnmapped, HostCovered, FrameUnmapped };

} // namespace

Q_DECLARE_METATYPE(Unseen)

// A preview whose host window nobody can see draws no frames and sleeps, draws again as
// soon as the host is seen, and ends with the host also while it is unseen: the diagnostic
// executable counts the frames.
class UnseenTest : public QObject {
    Q_OBJECT

private slots:
    void previewPausesWhileHostUnseen_data();
    void previewPausesWhileHostUnseen();
    void pausedSaverSleeps();
};

void UnseenTest::previewPausesWhileHostUnseen_data()
{
    QTest::addColumn<Unseen>("unseen");
    // Whether the host is destroyed while nobody sees it, rather than once it is seen again.
    QTest::addColumn<bool>("destroyedUnseen");
    QTest::newRow("host unmapped") << Unseen::HostUnmapped << false;
    QTest::newRow("host unmapped, then destroyed") << Unseen::HostUnmapped << true;
    QTest::newRow("host covered by another window") << Unseen::HostCovered << false;
    // As a window manager frames a window after the preview has begun to watch it.
    QTest::newRow("host moved into a window that is then unmapped")
        << Unseen::FrameUnmapped << false;
    QTest::newRow("host moved into a window that is then unmapped, then destroyed")
        << Unseen::FrameUnmapped << true;
}

void UnseenTest::previewPausesWhileHostUnseen()
{
    QFETCH(Unseen, unseen);
    QFETCH(bool, destroyedUnseen);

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
    // Paused, its threads sleep: the host's end and its size are told, not looked for.
    const double perSecond = wakeUpsPerSecond(preview.pid());
    QCOMPARE(framesInNextFullReport(preview, timeoutMs), 0);
    QVERIFY2(perSecond <= pausedWakeUpsPerSecond,
             qPrintable(QStringLiteral("%1 wake-ups a second").arg(perSecond)));

    if (destroyedUnseen) {
        host.destroy();
        QVERIFY(preview.waitForExit(timeoutMs));
        QCOMPARE(preview.exitCode(), 0);
        return;
    }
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

// A saver wholly covered by another program's window draws nothing, and its threads sleep:
// nothing polls while nothing happens.
void UnseenTest::pausedSaverSleeps()
{
    const XServer server(screenSize);
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    SkyvaneRun saver(server.display(), {QStringLiteral("/s")}, frameReportingEnvironment(),
                     QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
    QTRY_VERIFY_WITH_TIMEOUT(!framesPerReport(saver).isEmpty() && framesPerReport(saver).last() > 3,
                             timeoutMs);
    const HostWindow cover(server.display(), QRect(QPoint(0, 0), screenSize));
    QVERIFY(cover.isValid());
    QCOMPARE(framesInNextFullReport(saver, timeoutMs), 0);
    const double perSecond = wakeUpsPerSecond(saver.pid());
    QCOMPARE(framesInNextFullReport(saver, timeoutMs), 0);
    QVERIFY2(perSecond <= pausedWakeUpsPerSecond,
             qPrintable(QStringLiteral("%1 wake-ups a second").arg(perSecond)));
    QVERIFY(saver.isRunning());
}

QTEST_GUILESS_MAIN(UnseenTest)
#include "tst_unseen.moc"
