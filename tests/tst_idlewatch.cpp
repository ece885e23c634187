#include "PrivateDisplay.h"
#include "SkyvaneRun.h"
#include "Waits.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

// The idle watch, the real executable in real sessions: it starts the saver as its child once
// the session has had no input for the time given, a key ends that saver, and the watch starts
// it again after the next idle spell. A signal ends the watch and its saver; one watch runs
// per session; a session that tells no idle time ends it at once. Each session kind is a row;
// a kind is what the watch's environment holds and how a key reaches the session.
class IdleWatchTest : public QObject {
    Q_OBJECT

private slots:
    void startsAgainAfterKey_data();
    void startsAgainAfterKey();
    void signalEndsBoth_data();
    void signalEndsBoth();
    void secondWatch_data();
    void secondWatch();
    void noIdleSource();
    void blankingFirstIsSaid_data();
    void blankingFirstIsSaid();
};

namespace {

const QSize screenSize(160, 90);
// Short enough for a test; whole seconds are what the option takes.
const QString idleSeconds = QStringLiteral("1");
// Long enough that no saver starts while a test looks.
const QString neverIdle = QStringLiteral("3600");

enum class SessionKind { Xvfb };

// The watch's environment in an X session: that display alone, no bus or compositor of the
// test's own.
QProcessEnvironment xEnvironment(const QString &display)
{
    return withChanges(environmentWithoutDaemon(),
                       {QStringLiteral("DISPLAY=") + display, QStringLiteral("QT_QPA_PLATFORM=xcb"),
                        QStringLiteral("WAYLAND_DISPLAY"),
                        QStringLiteral("DBUS_SESSION_BUS_ADDRESS")});
}

// What xset, an X client of the display's, says; empty where it fails.
QByteArray xset(const QString &display, const QStringList &arguments)
{
    QProcess client;
    client.setProcessEnvironment(xEnvironment(display));
    client.start(QStringLiteral("xset"), arguments);
    const bool ran = client.waitForFinished(exitTimeoutMs) &&
                     client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    // xset says on standard error what the server lacks, and exits with 0 all the same.
    return ran && client.readAllStandardError().isEmpty() ? client.readAllStandardOutput() + "."
                                                          : QByteArray();
}

// A session the watch runs in, and a user at it.
class IdleSession {
public:
    virtual ~IdleSession() = default;
    // Why the session could not be started; empty when it runs.
    virtual QString problem() const = 0;
    // The watch's environment: this session's alone, no bus or display of the test's own.
    virtual QProcessEnvironment environment() const = 0;
    virtual bool pressKey() const = 0;
    // Whether process shows the saver's window within the time given.
    virtual bool showsSaver(qint64 process, int timeoutMs) const = 0;
};

class XvfbSession : public IdleSession {
public:
    XvfbSession() : display(screenSize) {}

    QString problem() const override
    {
        return display.isReady() ? QString() : display.errorString();
    }
    QProcessEnvironment environment() const override { return xEnvironment(display.name()); }
    bool pressKey() const override
    {
        return xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")});
    }
    bool showsSaver(qint64 process, int timeoutMs) const override
    {
        return !display.x().waitForWindows(process, 1, timeoutMs).isEmpty();
    }

private:
    PrivateDisplay display;
};

std::unique_ptr<IdleSession> startSession(SessionKind kind)
{
    switch (kind) {
    case SessionKind::Xvfb:
        break;
    }
    return std::make_unique<XvfbSession>();
}

void addSessionRows()
{
    QTest::addColumn<SessionKind>("kind");
    QTest::newRow("Xvfb, the X server's idle time") << SessionKind::Xvfb;
}

// The one saver the watch runs, once it shows; 0 where none does in time. A saver that has
// ended may still be listed until the watch has taken note of its end.
qint64 waitForSaver(const IdleSession &session, const SkyvaneRun &watch)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < windowTimeoutMs) {
        QVector<qint64> running = childProcesses(watch.pid());
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [](qint64 child) { return !processAlive(child); }),
                      running.end());
        if (running.size() == 1 && session.showsSaver(running.first(), 100))
            return running.first();
        QTest::qWait(50);
    }
    return 0;
}

bool waitForEnd(qint64 process)
{
    QElapsedTimer waited;
    waited.start();
    while (processAlive(process) && waited.elapsed() < exitTimeoutMs)
        QTest::qWait(20);
    return !processAlive(process);
}

} // namespace

Q_DECLARE_METATYPE(SessionKind)

void IdleWatchTest::startsAgainAfterKey_data()
{
    addSessionRows();
}

void IdleWatchTest::startsAgainAfterKey()
{
    QFETCH(SessionKind, kind);
    const std::unique_ptr<IdleSession> session = startSession(kind);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), idleSeconds}, session->environment());

    const qint64 first = waitForSaver(*session, watch);
    QVERIFY2(first, watch.standardError().constData());
    QVERIFY(session->pressKey());
    QVERIFY2(waitForEnd(first), "the key did not end the saver");
    // After the next idle spell, a saver of its own.
    const qint64 second = waitForSaver(*session, watch);
    QVERIFY2(second, "no saver after the second idle spell");
    QVERIFY(second != first);
    QVERIFY(watch.isRunning());

    ::kill(pid_t(watch.pid()), SIGTERM);
    QVERIFY(watch.waitForExit(exitTimeoutMs));
    QCOMPARE(watch.exitCode(), 0);
    QVERIFY(waitForEnd(second));
    QVERIFY2(!watch.standardError().contains("Skyvane:"), watch.standardError().constData());
}

void IdleWatchTest::signalEndsBoth_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("saverRunning");

    QTest::newRow("SIGTERM while waiting") << int(SIGTERM) << false;
    QTest::newRow("SIGTERM with the saver") << int(SIGTERM) << true;
    QTest::newRow("SIGINT with the saver") << int(SIGINT) << true;
    // Nothing of the watch's own runs then: the system ends the saver.
    QTest::newRow("SIGKILL with the saver") << int(SIGKILL) << true;
}

void IdleWatchTest::signalEndsBoth()
{
    QFETCH(int, signal);
    QFETCH(bool, saverRunning);
    const std::unique_ptr<IdleSession> session = startSession(SessionKind::Xvfb);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), saverRunning ? idleSeconds : neverIdle},
                     session->environment());
    qint64 saver = 0;
    if (saverRunning) {
        saver = waitForSaver(*session, watch);
        QVERIFY2(saver, watch.standardError().constData());
    } else {
        // Waiting: it has looked for its source and is in its event loop.
        QTest::qWait(settleMs);
        QVERIFY(watch.isRunning());
        QVERIFY(childProcesses(watch.pid()).isEmpty());
    }

    ::kill(pid_t(watch.pid()), signal);
    QVERIFY(watch.waitForExit(exitTimeoutMs));
    if (signal == SIGKILL)
        QCOMPARE(watch.endSignal(), SIGKILL);
    else
        QCOMPARE(watch.exitCode(), 0);
    if (saver)
        QVERIFY2(waitForEnd(saver), "the saver outlived its watch");
}

void IdleWatchTest::secondWatch_data()
{
    addSessionRows();
}

void IdleWatchTest::secondWatch()
{
    QFETCH(SessionKind, kind);
    const std::unique_ptr<IdleSession> session = startSession(kind);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    SkyvaneRun first(QString(), {QStringLiteral("--idle"), neverIdle}, session->environment());
    QTest::qWait(settleMs);
    QVERIFY(first.isRunning());

    SkyvaneRun second(QString(), {QStringLiteral("--idle"), neverIdle}, session->environment());
    QVERIFY(second.waitForExit(exitTimeoutMs));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.standardError(),
             QByteArray("Skyvane: the idle watch runs already in this session (process ") +
                 QByteArray::number(first.pid()) + ")\n");
    QVERIFY(first.isRunning());
}

void IdleWatchTest::noIdleSource()
{
    // No display, no compositor, no bus: nothing to learn the idle time from.
    const QTemporaryDir runtimeDirectory;
    QVERIFY(runtimeDirectory.isValid());
    const QProcessEnvironment bare = withChanges(
        environmentWithoutDaemon(), {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                     QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                     QStringLiteral("XDG_RUNTIME_DIR=") + runtimeDirectory.path()});
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), idleSeconds}, bare);
    QVERIFY(watch.waitForExit(exitTimeoutMs));
    QCOMPARE(watch.exitCode(), 1);
    QCOMPARE(watch.standardError().count('\n'), 1);
    QVERIFY2(watch.standardError().startsWith("Skyvane: this session tells no idle time"),
             watch.standardError().constData());
}

void IdleWatchTest::blankingFirstIsSaid_data()
{
    QTest::addColumn<QString>("setting");
    // The command the line names; empty where no line is due.
    QTest::addColumn<QString>("command");

    // Display power is left out: neither Xvfb nor Xorg's dummy driver has it.
    QTest::newRow("the server's screen saver first") << "s 2" << QStringLiteral("`xset s 605`");
    QTest::newRow("the server's screen saver after the watch") << "s 3600" << QString();
}

void IdleWatchTest::blankingFirstIsSaid()
{
    QFETCH(QString, setting);
    QFETCH(QString, command);
    const PrivateDisplay server(screenSize);
    VERIFY_DISPLAY(server);
    const QString display = server.name();
    QVERIFY(!xset(display, setting.split(QLatin1Char(' '))).isEmpty());
    const QByteArray before = xset(display, {QStringLiteral("q")});

    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), QStringLiteral("5")},
                     xEnvironment(display));
    QTest::qWait(settleMs);
    QVERIFY(watch.isRunning());
    const QByteArray said = watch.standardError();
    QCOMPARE(said.count('\n'), command.isEmpty() ? 0 : 1);
    QVERIFY2(said.contains(command.toUtf8()), said.constData());
    // Said, never changed.
    QCOMPARE(xset(display, {QStringLiteral("q")}), before);
}

QTEST_GUILESS_MAIN(IdleWatchTest)
#include "tst_idlewatch.moc"
