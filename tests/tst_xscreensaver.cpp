#include "PrivateDisplay.h"
#include "SkyvaneRun.h"

#include <QtTest>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Skyvane as an X screensaver: the real daemon from Debian starts it in its own window
// and ends it with SIGTERM, as it does on a user's desktop.
class XScreensaverTest : public QObject {
    Q_OBJECT

private slots:
    void daemonRunsAndEndsSkyvane();
};

namespace {

// The daemon refuses to run as root, so it runs as this unprivileged user.
const char *const daemonUser = "skyvane-saver";

int runCommand(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(windowTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitCode();
}

QString environmentValue(pid_t pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &entry : file.readAll().split('\0'))
        if (entry.startsWith(name + '='))
            return QString::fromLocal8Bit(entry.mid(name.size() + 1));
    return {};
}

} // namespace

void XScreensaverTest::daemonRunsAndEndsSkyvane()
{
    for (const char *program :
         {"xscreensaver", "xscreensaver-command", "runuser", "useradd", "userdel"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (Debian packages xscreensaver, "
                                            "util-linux, passwd)")
                                 .arg(QLatin1String(program))));
    }
    if (::geteuid() != 0)
        QSKIP("creating the unprivileged user that the daemon needs takes root");
    // One left by a run that was killed half-way is taken over; either way the user goes
    // again with this test. userdel leaves a user whose processes still run, as those of
    // another run of this test beside it would: the last run to end removes it.
    if (!::getpwnam(daemonUser))
        QCOMPARE(runCommand(QStringLiteral("useradd"),
                            {"--no-create-home", "--shell", "/bin/sh", daemonUser}),
                 0);
    const auto removeUser =
        qScopeGuard([] { runCommand(QStringLiteral("userdel"), {daemonUser}); });
    const passwd *user = ::getpwnam(daemonUser);
    QVERIFY(user);

    PrivateDisplay display(QSize(160, 90));
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    // The user's home: the executable, where the user may run it, and the daemon's settings.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/skyvane-xscreensaver-XXXXXX"));
    QVERIFY(home.isValid());
    const QString executable = home.filePath(QStringLiteral("Skyvane"));
    QVERIFY(QFile::copy(QStringLiteral(SKYVANE_EXECUTABLE), executable));
    QFile settings(home.filePath(QStringLiteral(".xscreensaver")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("mode: one\nselected: 0\nlock: False\nsplash: False\n"
                                  "fade: False\nunfade: False\nprograms: %1 --root\n")
                       .arg(executable)
                       .toLocal8Bit());
    settings.close();
    // The toolkit's runtime directory, which it would otherwise make in /tmp for the user,
    // where it outlived the user.
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QString &path : {home.path(), runtime, executable, settings.fileName()})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid), 0);
    QVERIFY(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));

    // Skyvane's parent, the daemon's helper, may end before Skyvane does; Skyvane then
    // becomes this process's child, so that its exit status can be read here.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const QStringList asUser{"-u",
                             daemonUser,
                             "--",
                             "env",
                             "DISPLAY=" + display.name(),
                             "HOME=" + home.path(),
                             "XDG_RUNTIME_DIR=" + runtime};
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral("runuser"),
                 asUser + QStringList{"xscreensaver", "-no-splash", "-verbose"});
    QVERIFY(daemon.waitForStarted(windowTimeoutMs));
    const auto daemonCommand = [&](const QString &command) {
        return runCommand(QStringLiteral("runuser"),
                          asUser + QStringList{"xscreensaver-command", command});
    };
    const auto stopDaemon = qScopeGuard([&] {
        daemonCommand(QStringLiteral("-exit"));
        if (!daemon.waitForFinished(5000))
            daemon.kill();
        daemon.waitForFinished(5000);
    });

    // The daemon answers commands once it has started up.
    QElapsedTimer waited;
    waited.start();
    while (daemonCommand(QStringLiteral("-activate")) != 0) {
        QVERIFY2(waited.elapsed() < windowTimeoutMs, daemon.readAll().constData());
        QThread::msleep(200);
    }
    QVector<qint64> skyvane;
    while ((skyvane = processesRunning(executable)).isEmpty()) {
        QVERIFY2(waited.elapsed() < 2 * windowTimeoutMs, daemon.readAll().constData());
        QThread::msleep(100);
    }
    QCOMPARE(skyvane.size(), 1);
    const auto pid = pid_t(skyvane.first());

    // Inside the daemon's window, which the daemon names in hexadecimal.
    const QString daemonWindowText = environmentValue(pid, "XSCREENSAVER_WINDOW");
    QVERIFY2(daemonWindowText.startsWith(QLatin1String("0x")), qPrintable(daemonWindowText));
    const xcb_window_t daemonWindow = daemonWindowText.mid(2).toUInt(nullptr, 16);
    const xcb_window_t embedded = x.waitForChild(daemonWindow, windowTimeoutMs);
    QVERIFY2(embedded != XCB_WINDOW_NONE, daemon.readAll().constData());
    QVERIFY2(x.waitForDrawn(embedded, windowTimeoutMs), daemon.readAll().constData());
    QCOMPARE(x.geometry(embedded), x.geometry(daemonWindow));
    QCOMPARE(x.geometry(embedded), QRect(0, 0, 160, 90));

    QCOMPARE(daemonCommand(QStringLiteral("-deactivate")), 0);
    // Skyvane becomes this process's child only once the daemon's helper has ended; until
    // then its process, or what is left of it, stays in /proc.
    const QString processEntry = QStringLiteral("/proc/%1").arg(pid);
    int status = 0;
    bool collectedHere = false;
    waited.restart();
    while (waited.elapsed() < windowTimeoutMs) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            collectedHere = true;
            break;
        }
        if (!QFileInfo::exists(processEntry))
            break;
        QThread::msleep(20);
    }
    QVERIFY2(collectedHere || !QFileInfo::exists(processEntry),
             "Skyvane still runs after the daemon deactivated");
    if (collectedHere) {
        QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("wait status %1").arg(status)));
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        QWARN("the daemon's helper collected Skyvane's exit status itself: it is not checked");
    }
    QVERIFY(processesRunning(executable).isEmpty());
    QVERIFY(x.children(daemonWindow).isEmpty());
}

QTEST_GUILESS_MAIN(XScreensaverTest)
#include "tst_xscreensaver.moc"
