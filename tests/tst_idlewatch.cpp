#include "GnomeSessionBus.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"
#include "Waits.h"
#include "WaylandSession.h"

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
    void idleWhileSaverEnds();
    void heldAwakeByScreenSaverReset();
    void signalEndsBoth_data();
    void signalEndsBoth();
    void secondWatch_data();
    void secondWatch();
    void noIdleSource();
    void blankingFirstIsSaid_data();
    void blankingFirstIsSaid();
    void holdKeepsSaverAway_data();
    void holdKeepsSaverAway();
    void sessionEndEndsWatch_data();
    void sessionEndEndsWatch();
    void gnomeBlankingFirstIsSaid_data();
    void gnomeBlankingFirstIsSaid();
};

namespace {

const QSize screenSize(160, 90);
// Short enough for a test; whole seconds are what the option takes.
const QString idleSeconds = QStringLiteral("1");
// Long enough that no saver starts while a test looks.
const QString neverIdle = QStringLiteral("3600");

// XvfbWithSessionManager: an X desktop whose session manager answers as GNOME's does.
enum class SessionKind { Xvfb, XvfbWithSessionManager, Sway, Mutter };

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
    // The line the saver says in every run in this session, if any.
    virtual QByteArray saverNotice() const { return {}; }
    // Ends the session's display or compositor; false where the test cannot.
    virtual bool end() { return false; }
    // Holds the session awake the desktop's way, as a video player does, or lets it go.
    virtual bool holdAwake(bool held) = 0;
    // Whether process shows the saver's window within the time given.
    virtual bool showsSaver(qint64 process, int timeoutMs) const = 0;
};

class XvfbSession : public IdleSession {
public:
    explicit XvfbSession(bool withSessionManager) : display(screenSize)
    {
        if (withSessionManager)
            sessionBus = std::make_unique<GnomeSessionBus>();
    }

    QString problem() const override
    {
        if (sessionBus && !sessionBus->problem().isEmpty())
            return sessionBus->problem();
        return display.isReady() ? QString() : display.errorString();
    }
    QProcessEnvironment environment() const override
    {
        return sessionBus ? withChanges(xEnvironment(display.name()),
                                        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") +
                                         sessionBus->address()})
                          : xEnvironment(display.name());
    }
    bool pressKey() const override
    {
        return xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")});
    }
    bool showsSaver(qint64 process, int timeoutMs) const override
    {
        return !display.x().waitForWindows(process, 1, timeoutMs).isEmpty();
    }
    // The X server keeps no register of holds: the desktop's session manager does.
    bool holdAwake(bool held) override { return sessionBus && sessionBus->holdAwake(held); }

private:
    PrivateDisplay display;
    std::unique_ptr<GnomeSessionBus> sessionBus;
};

// A Wayland compositor's session: sway, whose idle protocol applies its own inhibitors, or
// GNOME's compositor, whose idle monitor answers on the session's bus and whose session
// manager keeps the holds.
class CompositorSession : public IdleSession {
public:
    explicit CompositorSession(WaylandSession::Compositor compositor)
        : compositor(compositor), unavailable(WaylandSession::unavailable(compositor))
    {
        if (unavailable.isEmpty())
            session = std::make_unique<WaylandSession>(compositor, QVector<QSize>{screenSize});
    }
    ~CompositorSession() override
    {
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished(exitTimeoutMs);
        }
    }

    QString problem() const override
    {
        return !unavailable.isEmpty() ? unavailable : session->errorString();
    }
    QProcessEnvironment environment() const override
    {
        // Only GNOME's session has a bus: the test's own would tell nothing of this one.
        return compositor == WaylandSession::Compositor::Mutter
                   ? session->clientEnvironment()
                   : withChanges(session->clientEnvironment(),
                                 {QStringLiteral("DBUS_SESSION_BUS_ADDRESS")});
    }
    bool pressKey() const override { return session->pressKey(QStringLiteral("Escape")); }
    bool end() override
    {
        session->endCompositor();
        return true;
    }
    QByteArray saverNotice() const override
    {
        return compositor == WaylandSession::Compositor::Mutter
                   ? QByteArray("Skyvane: this compositor offers no layer shell")
                   : QByteArray();
    }
    // A Wayland client sees no other client's surfaces: that a key at the seat ends the
    // saver shows that its surface holds the keyboard.
    bool showsSaver(qint64 process, int) const override { return processAlive(process); }
    bool holdAwake(bool held) override
    {
        if (compositor == WaylandSession::Compositor::Mutter)
            return session->holdAwake(held);
        // sway keeps the session awake while a window told so is open, as its idle
        // inhibitors do for a video player.
        if (held && window.state() == QProcess::NotRunning) {
            window.setProcessEnvironment(environment());
            window.start(QStringLiteral(FULLSCREEN_WINDOW), QStringList());
            if (!window.waitForStarted(windowTimeoutMs))
                return false;
        }
        const QString command = QStringLiteral("[pid=%1] inhibit_idle %2")
                                    .arg(window.processId())
                                    .arg(held ? QStringLiteral("open") : QStringLiteral("none"));
        // Once the window is mapped.
        QElapsedTimer waited;
        waited.start();
        while (!session->command(command)) {
            if (waited.elapsed() > windowTimeoutMs || window.state() != QProcess::Running)
                return false;
            QTest::qWait(100);
        }
        return true;
    }

private:
    const WaylandSession::Compositor compositor;
    const QString unavailable;
    std::unique_ptr<WaylandSession> session;
    QProcess window;
};

std::unique_ptr<IdleSession> startSession(SessionKind kind)
{
    switch (kind) {
    case SessionKind::Xvfb:
        break;
    case SessionKind::XvfbWithSessionManager:
        return std::make_unique<XvfbSession>(true);
    case SessionKind::Sway:
        return std::make_unique<CompositorSession>(WaylandSession::Compositor::Sway);
    case SessionKind::Mutter:
        return std::make_unique<CompositorSession>(WaylandSession::Compositor::Mutter);
    }
    return std::make_unique<XvfbSession>(false);
}

void addCompositorRows()
{
    QTest::newRow("sway, its idle protocol") << SessionKind::Sway;
    QTest::newRow("mutter, GNOME's idle monitor") << SessionKind::Mutter;
}

void addSessionRows()
{
    QTest::addColumn<SessionKind>("kind");
    QTest::newRow("Xvfb, the X server's idle time") << SessionKind::Xvfb;
    addCompositorRows();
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

bool waitForEnd(qint64 process, int timeoutMs = exitTimeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (processAlive(process) && waited.elapsed() < timeoutMs)
        QTest::qWait(20);
    return !processAlive(process);
}

// A key at the seat ends the saver. A Wayland client cannot tell when another's surface
// holds the keyboard, and a key before that is lost: one key every two seconds until it ends.
bool keyEnds(const IdleSession &session, qint64 saver)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < windowTimeoutMs) {
        if (!session.pressKey())
            return false;
        if (waitForEnd(saver, 2000))
            return true;
    }
    return false;
}

// What the watch and its savers said beyond what the saver says in any run of the session.
QByteArray unexpectedLines(const IdleSession &session, const QByteArray &said)
{
    QByteArray unexpected;
    for (const QByteArray &line : said.split('\n')) {
        if (!line.isEmpty() &&
            (session.saverNotice().isEmpty() || !line.startsWith(session.saverNotice())))
            unexpected += line + '\n';
    }
    return unexpected;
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
    QVERIFY2(keyEnds(*session, first), "no key ended the saver");
    // After the next idle spell, a saver of its own.
    const qint64 second = waitForSaver(*session, watch);
    QVERIFY2(second, "no saver after the second idle spell");
    QVERIFY(second != first);
    QVERIFY(watch.isRunning());

    ::kill(pid_t(watch.pid()), SIGTERM);
    QVERIFY(watch.waitForExit(exitTimeoutMs));
    QCOMPARE(watch.exitCode(), 0);
    QVERIFY(waitForEnd(second));
    QVERIFY2(!unexpectedLines(*session, watch.standardError()).contains("Skyvane:"),
             watch.standardError().constData());
}

// Video players and presentations on X11 keep the session awake as `xset s reset` does:
// the watch starts no saver while they do, and does once they stop.
void IdleWatchTest::heldAwakeByScreenSaverReset()
{
    const std::unique_ptr<IdleSession> session = startSession(SessionKind::Xvfb);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    const QString display = session->environment().value(QStringLiteral("DISPLAY"));
    // Held from before the watch starts: the server counts its idle time from its own start.
    QVERIFY(!xset(display, {QStringLiteral("s"), QStringLiteral("reset")}).isEmpty());
    // Resets come far more often than the idle time, also on a loaded machine.
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), QStringLiteral("5")},
                     session->environment());
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 8000) {
        QVERIFY(!xset(display, {QStringLiteral("s"), QStringLiteral("reset")}).isEmpty());
        QVERIFY2(childProcesses(watch.pid()).isEmpty(), "a saver although the session was held");
        QTest::qWait(300);
    }
    QVERIFY2(waitForSaver(*session, watch), "no saver once the session was let go");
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
    QTest::newRow("the server's screen saver first") << "s 2" << QStringLiteral("`xset s 4200`");
    QTest::newRow("the server's screen saver after the watch") << "s 7200" << QString();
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

    // An hour: no saver starts meanwhile, whatever the load.
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), neverIdle}, xEnvironment(display));
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!(said = watch.standardError()).contains('\n') &&
           waited.elapsed() < (command.isEmpty() ? settleMs : windowTimeoutMs))
        QTest::qWait(50);
    QVERIFY(watch.isRunning());
    QCOMPARE(said.count('\n'), command.isEmpty() ? 0 : 1);
    QVERIFY2(said.contains(command.toUtf8()), said.constData());
    // Said, never changed.
    QCOMPARE(xset(display, {QStringLiteral("q")}), before);
}

void IdleWatchTest::idleWhileSaverEnds()
{
    const std::unique_ptr<IdleSession> session = startSession(SessionKind::Xvfb);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), idleSeconds}, session->environment());
    const qint64 first = waitForSaver(*session, watch);
    QVERIFY2(first, watch.standardError().constData());

    // A saver slow to end, as on a busy machine: stopped, it takes the key only after the
    // next idle spell has begun.
    ::kill(pid_t(first), SIGSTOP);
    QVERIFY(session->pressKey());
    QTest::qWait(3 * idleSeconds.toInt() * 1000);
    ::kill(pid_t(first), SIGCONT);
    QVERIFY2(waitForEnd(first), "the key did not end the saver");
    // No input since: that spell has its saver.
    QVERIFY2(waitForSaver(*session, watch), "no saver for the spell that began as one ended");
}

void IdleWatchTest::holdKeepsSaverAway_data()
{
    QTest::addColumn<SessionKind>("kind");
    QTest::newRow("Xvfb, an inhibitor in the session manager")
        << SessionKind::XvfbWithSessionManager;
    addCompositorRows();
}

void IdleWatchTest::holdKeepsSaverAway()
{
    QFETCH(SessionKind, kind);
    const std::unique_ptr<IdleSession> session = startSession(kind);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    QVERIFY(session->holdAwake(true));
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), idleSeconds}, session->environment());
    // Many idle times without input, and no saver.
    const int idleMs = idleSeconds.toInt() * 1000;
    QTest::qWait(5 * idleMs);
    QVERIFY2(watch.isRunning(), watch.standardError().constData());
    QVERIFY2(childProcesses(watch.pid()).isEmpty(), "a saver started while the session was held");

    // Let go with the session still idle: the idle time starts again from there, as after
    // input; a busy machine can only make the saver later.
    QElapsedTimer sinceLetGo;
    sinceLetGo.start();
    QVERIFY(session->holdAwake(false));
    const qint64 saver = waitForSaver(*session, watch);
    QVERIFY2(saver, watch.standardError().constData());
    QVERIFY2(
        sinceLetGo.elapsed() >= idleMs,
        qPrintable(
            QStringLiteral("the saver came %1 ms after the hold ended").arg(sinceLetGo.elapsed())));
    QVERIFY2(keyEnds(*session, saver), "no key ended the saver");
    QVERIFY2(!unexpectedLines(*session, watch.standardError()).contains("Skyvane:"),
             watch.standardError().constData());
}

void IdleWatchTest::sessionEndEndsWatch_data()
{
    QTest::addColumn<SessionKind>("kind");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("sway") << SessionKind::Sway
                          << QByteArray("Skyvane: the Wayland compositor went away\n");
    QTest::newRow("mutter") << SessionKind::Mutter
                            << QByteArray("Skyvane: GNOME's idle monitor went away\n");
}

void IdleWatchTest::sessionEndEndsWatch()
{
    QFETCH(SessionKind, kind);
    QFETCH(QByteArray, line);
    const std::unique_ptr<IdleSession> session = startSession(kind);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), neverIdle}, session->environment());
    // Waiting: it has found its source and is in its event loop.
    QTest::qWait(settleMs);
    QVERIFY(watch.isRunning());

    QVERIFY(session->end());
    QVERIFY2(watch.waitForExit(exitTimeoutMs), "the watch outlived its session");
    QCOMPARE(watch.exitCode(), 1);
    // After what it said at its start (GNOME's default blanking comes before an hour).
    QVERIFY2(watch.standardError().endsWith(line), watch.standardError().constData());
}

void IdleWatchTest::gnomeBlankingFirstIsSaid_data()
{
    QTest::addColumn<QString>("idleDelay");
    QTest::addColumn<bool>("said");

    QTest::newRow("GNOME blanks first") << QStringLiteral("uint32 2") << true;
    QTest::newRow("GNOME blanks after the watch") << QStringLiteral("uint32 3600") << false;
    QTest::newRow("GNOME never blanks") << QStringLiteral("uint32 0") << false;
}

void IdleWatchTest::gnomeBlankingFirstIsSaid()
{
    QFETCH(QString, idleDelay);
    QFETCH(bool, said);
    const std::unique_ptr<IdleSession> session = startSession(SessionKind::Mutter);
    if (!session->problem().isEmpty())
        QSKIP(qPrintable(session->problem()));
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        QSKIP("gsettings is not installed (Debian packages libglib2.0-bin, "
              "gsettings-desktop-schemas)");
    // GNOME's settings as gsettings reads them, from a file of the test's own.
    QTemporaryDir configuration;
    QVERIFY(configuration.isValid());
    const QString keyfile = configuration.filePath(QStringLiteral("glib-2.0/settings/keyfile"));
    QVERIFY(QDir().mkpath(QFileInfo(keyfile).path()));
    const QByteArray settings =
        "[org/gnome/desktop/session]\nidle-delay=" + idleDelay.toUtf8() + "\n";
    {
        QFile file(keyfile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size());
    }
    const QProcessEnvironment environment = withChanges(
        session->environment(), {QStringLiteral("GSETTINGS_BACKEND=keyfile"),
                                 QStringLiteral("XDG_CONFIG_HOME=") + configuration.path()});

    SkyvaneRun watch(QString(), {QStringLiteral("--idle"), QStringLiteral("5")}, environment);
    const QByteArray command = "gsettings set org.gnome.desktop.session idle-delay";
    // gsettings answers on its own time: a busy machine makes it later.
    QByteArray errors;
    QElapsedTimer waited;
    waited.start();
    while (!(errors = watch.standardError()).contains(command) &&
           waited.elapsed() < (said ? windowTimeoutMs : 3 * settleMs))
        QTest::qWait(50);
    QVERIFY(watch.isRunning());
    QCOMPARE(errors.count('\n'), said ? 1 : 0);
    QCOMPARE(errors.contains(command), said);
    // Said, never changed.
    QFile file(keyfile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), settings);
}

QTEST_GUILESS_MAIN(IdleWatchTest)
#include "tst_idlewatch.moc"
