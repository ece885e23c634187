#include "HostWindow.h"
#include "SkyvaneRun.h"
#include "Waits.h"
#include "XServer.h"

#include <QtTest>
#include <memory>

// The X server going away at any moment of the start, as a remote session that drops or a
// display manager that restarts does: each run ends with exit code 1 and one line (a
// preview that finds no display at all ends with 2, as it would without one), never a crash (the
// OpenGL driver crashed on the replies it no longer got, and exit() under its compiling thread
// crashed too).
class DisplayGoneTest : public QObject {
    Q_OBJECT

private slots:
    void endsWithOneLine_data();
    void endsWithOneLine();
};

void DisplayGoneTest::endsWithOneLine_data()
{
    QTest::addColumn<bool>("preview");
    QTest::newRow("saver") << false;
    QTest::newRow("preview") << true;
}

void DisplayGoneTest::endsWithOneLine()
{
    QFETCH(bool, preview);
    // From before the toolkit connects to well after the first frame.
    const QVector<int> delaysMs{0, 10, 20, 30, 45, 60, 80, 100, 130, 160, 200, 250, 350, 500, 800};
    for (const int delayMs : delaysMs) {
        auto server = std::make_unique<XServer>(QSize(160, 90));
        QVERIFY2(server->isRunning(), qPrintable(server->errorString()));
        std::unique_ptr<HostWindow> host;
        QStringList arguments{QStringLiteral("/s")};
        if (preview) {
            host = std::make_unique<HostWindow>(server->display(), QRect(10, 10, 48, 27));
            QVERIFY(host->isValid());
            arguments =
                host->substituteInto({QStringLiteral("--window-id"), QStringLiteral("HOSTHEX")});
        }
        SkyvaneRun run(server->display(), arguments, environmentWithoutDaemon());
        if (delayMs > 0)
            QTest::qSleep(delayMs);
        server.reset();
        QVERIFY2(run.waitForExit(exitTimeoutMs), qPrintable(QString::number(delayMs)));
        const QByteArray errors = run.standardError();
        const QString context = QStringLiteral("%1 ms: exit code %2, standard error:\n%3")
                                    .arg(delayMs)
                                    .arg(run.exitCode())
                                    .arg(QString::fromUtf8(errors));
        // Gone before the preview could look for its display: as if there were none.
        const bool noDisplayYet =
            preview && run.exitCode() == 2 && errors.contains("cannot be opened");
        QVERIFY2(run.exitCode() == 1 || noDisplayYet, qPrintable(context));
        QVERIFY2(errors.count('\n') == 1 && errors.endsWith('\n'), qPrintable(context));
        QVERIFY2(errors.startsWith("Skyvane: "), qPrintable(context));
    }
}

QTEST_GUILESS_MAIN(DisplayGoneTest)
#include "tst_displaygone.moc"
