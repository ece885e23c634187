#include "HostWindow.h"
#include "SkyvaneRun.h"
#include "Waits.h"
#include "XServer.h"

#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <xcb/xcb.h>

// The X server going away at any moment of the start, as a remote session that drops or a
// display manager that restarts does: each run ends with exit code 1 and one line (a
// preview that finds no display at all ends with 2, as it would without one), never a crash (the
// OpenGL driver crashed on the replies it no longer got, and exit() under its compiling thread
// crashed too).
class DisplayGoneTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void endsWithOneLine_data();
    void endsWithOneLine();
    void previewUnderKilledServer();
    void crashStaysCrash();
    void serverAtClientLimit();
};

namespace {

// Checks that a run ended as a display that went away ends: 1 and the program's one line.
void checkLossLine(SkyvaneRun &run, const QString &moment)
{
    QVERIFY2(run.waitForExit(exitTimeoutMs), qPrintable(moment));
    const QByteArray errors = run.standardError();
    const QString context = QStringLiteral("%1: exit code %2, standard error:\n%3")
                                .arg(moment)
                                .arg(run.exitCode())
                                .arg(QString::fromUtf8(errors));
    QVERIFY2(run.exitCode() == 1, qPrintable(context));
    QVERIFY2(errors == "Skyvane: the display went away\n", qPrintable(context));
}

} // namespace

void DisplayGoneTest::initTestCase()
{
    // The crashes made here leave no core file behind.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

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

// A server killed outright once the preview draws: the host goes with everything else, and a
// host check that came first ended the preview as if its host had closed, with 0 and no line.
void DisplayGoneTest::previewUnderKilledServer()
{
    for (int delayMs = 1100; delayMs <= 1500; delayMs += 50) {
        auto server = std::make_unique<XServer>(QSize(1280, 720));
        QVERIFY2(server->isRunning(), qPrintable(server->errorString()));
        HostWindow host(server->display(), QRect(0, 0, 320, 180));
        QVERIFY(host.isValid());
        SkyvaneRun run(
            server->display(),
            host.substituteInto({QStringLiteral("--window-id"), QStringLiteral("HOSTHEX")}),
            environmentWithoutDaemon());
        QTest::qSleep(delayMs);
        ::kill(pid_t(server->processId()), SIGKILL);
        checkLossLine(run, QStringLiteral("killed after %1 ms").arg(delayMs));
        if (QTest::currentTestFailed())
            return;
    }
}

// A crash of the program's own on a display that is there stays a crash, with its core, at
// every moment of the start: also where the server takes clients only at its abstract
// socket, which the loss check asks when the toolkit's connection is not known yet.
void DisplayGoneTest::crashStaysCrash()
{
    const QVector<int> delaysMs{0, 30, 60, 100, 200, 400, 800, 1500};
    for (const int delayMs : delaysMs) {
        XServer server(QStringLiteral("Xvfb"),
                       {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("160x90x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-nolisten"), QStringLiteral("unix")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        SkyvaneRun run(server.display(), {QStringLiteral("/s")}, environmentWithoutDaemon());
        if (delayMs > 0)
            QTest::qSleep(delayMs);
        ::kill(pid_t(run.pid()), SIGSEGV);
        QVERIFY2(run.waitForExit(exitTimeoutMs), qPrintable(QString::number(delayMs)));
        const QString context =
            QStringLiteral("%1 ms: exit code %2, signal %3, standard error:\n%4")
                .arg(delayMs)
                .arg(run.exitCode())
                .arg(run.endSignal())
                .arg(QString::fromUtf8(run.standardError()));
        QVERIFY2(run.endSignal() == SIGSEGV, qPrintable(context));
    }
}

// A server that takes the toolkit's connection but no other: the saver says that, not that
// the display went away.
void DisplayGoneTest::serverAtClientLimit()
{
    XServer server(QStringLiteral("Xvfb"),
                   {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("160x90x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-maxclients"), QStringLiteral("64")});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    // Every place taken, then one given back: the toolkit's.
    QVector<xcb_connection_t *> fillers;
    const QByteArray display = server.display().toLocal8Bit();
    for (;;) {
        xcb_connection_t *filler = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(filler)) {
            xcb_disconnect(filler);
            break;
        }
        fillers.append(filler);
    }
    QVERIFY(!fillers.isEmpty());
    xcb_disconnect(fillers.takeLast());
    // The server has seen that one go once it answers another of them.
    std::free(
        xcb_get_input_focus_reply(fillers.first(), xcb_get_input_focus(fillers.first()), nullptr));
    SkyvaneRun run(server.display(), {QStringLiteral("/s")}, environmentWithoutDaemon());
    const bool ended = run.waitForExit(exitTimeoutMs);
    for (xcb_connection_t *filler : qAsConst(fillers))
        xcb_disconnect(filler);
    QVERIFY(ended);
    const QByteArray errors = run.standardError();
    const QString context = QStringLiteral("exit code %1, standard error:\n%2")
                                .arg(run.exitCode())
                                .arg(QString::fromUtf8(errors));
    // The X library writes the server's refusal itself ("Maximum number of clients
    // reached"); the program's line follows it.
    QVERIFY2(run.exitCode() == 1, qPrintable(context));
    QVERIFY2(!errors.contains("went away"), qPrintable(context));
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    QVERIFY2(lines.size() <= 2 && lines.last().startsWith("Skyvane: ") &&
                 lines.last().contains("second connection"),
             qPrintable(context));
}

QTEST_GUILESS_MAIN(DisplayGoneTest)
#include "tst_displaygone.moc"
