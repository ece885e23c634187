#include "PrivateDisplay.h"
#include "SkyvaneRun.h"

#include <QtTest>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Skyvane as an X screensaver, as a user gets it: the package installed with apt (in a root
// of the test's own, run_in_package_root.sh), a new account with no ~/.xscreensaver, the
// steps of the README's "XScreenSaver" under "Make it your screensaver" run as written, and the
// real daemon from Debian starting the installed program in its own window and ending it with
// SIGTERM.
class XScreensaverTest : public QObject {
    Q_OBJECT

private slots:
    void daemonRunsAndEndsSkyvane();
};

namespace {

// The new account, made inside the root, so that it goes with it.
const char *const accountName = "skyvane-saver";
// The first with no compiled shaders, the others as every later night.
constexpr int activationCycles = 3;
// From the daemon's start of Skyvane to Skyvane's first picture in its window.
constexpr qint64 pictureWithinMs = 2000;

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

// The commands of the README's section for users who make Skyvane their screensaver: its
// first shell block.
QString readmeSteps()
{
    QFile readme(QStringLiteral(SKYVANE_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const int section = text.indexOf(QLatin1String("\n### XScreenSaver\n"));
    const int blockStart = text.indexOf(QLatin1String("\n```sh\n"), section);
    const int blockEnd = text.indexOf(QLatin1String("\n```\n"), blockStart + 1);
    if (section < 0 || blockStart < 0 || blockEnd < 0)
        return {};
    return text.mid(blockStart + 7, blockEnd - blockStart - 6);
}

// The package that scripts/package made.
QString builtPackage()
{
    const QFileInfoList packages =
        QDir(QStringLiteral(SKYVANE_PACKAGE_DIR)).entryInfoList({QStringLiteral("skyvane_*.deb")});
    return packages.size() == 1 ? packages.first().absoluteFilePath() : QString();
}

// The link's own text, e.g. "mnt:[4026531841]" (the toolkit would make it a path).
QByteArray mountNamespace(qint64 pid)
{
    char target[64];
    const ssize_t length = ::readlink(
        QStringLiteral("/proc/%1/ns/mnt").arg(pid).toLatin1().constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// The processes of a program by the name the kernel gives them, in one mount namespace.
QVector<qint64> processesIn(const QString &name, const QByteArray &mountNamespaceName)
{
    QVector<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toLocal8Bit() &&
            mountNamespace(pid) == mountNamespaceName)
            pids.append(pid);
    }
    return pids;
}

} // namespace

void XScreensaverTest::daemonRunsAndEndsSkyvane()
{
    for (const char *program :
         {"xscreensaver", "xscreensaver-command", "runuser", "useradd", "unshare", "apt-get"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (Debian packages xscreensaver, "
                                            "util-linux, passwd, apt)")
                                 .arg(QLatin1String(program))));
    }
    if (::geteuid() != 0)
        QSKIP("installing the package in a root of its own and making an account there take root");
    // In a container or chroot even root may be refused the mounts that root needs.
    QByteArray refused;
    runCommand(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                QStringLiteral(". '" SKYVANE_SOURCE_DIR "/tests/helpers/package_root.sh' && "
                               "private_mounts_refused")},
               &refused);
    if (!refused.trimmed().isEmpty())
        QSKIP(refused.trimmed().constData());
    const QString package = builtPackage();
    if (package.isEmpty())
        QSKIP("no package in " SKYVANE_PACKAGE_DIR
              " (scripts/package makes it; scripts/test does so)");
    const QString steps = readmeSteps();
    QVERIFY2(!steps.isEmpty(), "README.md has no shell block under \"### XScreenSaver\"");

    PrivateDisplay display(QSize(160, 90));
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    // Skyvane's parent, the daemon's helper, may end before Skyvane does; Skyvane then
    // becomes this process's child, so that its exit status can be read here.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The root's programs and the daemon's commands go to the private display.
    qputenv("DISPLAY", display.name().toLocal8Bit());
    // In the root: the package installed with apt, a new account, and the README's steps
    // run by that user in a login shell; the root lives as long as its command.
    QProcess root;
    root.setProcessChannelMode(QProcess::MergedChannels);
    root.start(QStringLiteral(SKYVANE_SOURCE_DIR "/tests/helpers/run_in_package_root.sh"),
               {package, "sh", "-ec",
                QStringLiteral("useradd --create-home --shell /bin/bash %1\n"
                               "runuser --login --whitelist-environment=DISPLAY %1 -c \"$0\"\n"
                               "exec sleep infinity")
                    .arg(QLatin1String(accountName)),
                steps});
    QVERIFY(root.waitForStarted(windowTimeoutMs));
    const auto endRoot = qScopeGuard([&] {
        runCommand(QStringLiteral("xscreensaver-command"), {"-exit"});
        root.terminate();
        if (!root.waitForFinished(exitTimeoutMs))
            root.kill();
        root.waitForFinished(exitTimeoutMs);
    });
    // The daemon talks to its commands through the X server, from anywhere.
    const auto daemonCommand = [&](const QString &command) {
        return runCommand(QStringLiteral("xscreensaver-command"), {command});
    };

    // As a user meets it on a busy machine: another program keeps one core busy, the
    // daemon runs Skyvane at its default nice 10, and the new account has no compiled
    // shaders yet.
    QProcess busyCore;
    busyCore.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    QVERIFY(busyCore.waitForStarted(windowTimeoutMs));
    const auto endBusyCore = qScopeGuard([&] {
        busyCore.kill();
        busyCore.waitForFinished(exitTimeoutMs);
    });

    // The daemon answers commands once the package is installed and the steps have started
    // it, which takes a while on a busy machine.
    QElapsedTimer waited;
    waited.start();
    while (runCommand(QStringLiteral("xscreensaver-command"), {"-version"}) != 0) {
        QVERIFY2(waited.elapsed() < 4 * windowTimeoutMs && root.state() == QProcess::Running,
                 root.readAll().constData());
        QThread::msleep(200);
    }
    const QByteArray rootNamespace = mountNamespace(root.processId());
    for (int cycle = 1; cycle <= activationCycles; ++cycle) {
        QElapsedTimer sinceActivation;
        sinceActivation.start();
        QCOMPARE(daemonCommand(QStringLiteral("-activate")), 0);
        QVector<qint64> skyvane;
        while ((skyvane = processesIn(QStringLiteral("Skyvane"), rootNamespace)).isEmpty()) {
            QVERIFY2(sinceActivation.elapsed() < windowTimeoutMs, root.readAll().constData());
            QThread::msleep(20);
        }
        QCOMPARE(skyvane.size(), 1);
        const auto pid = pid_t(skyvane.first());
        // The daemon fades the screen out before it starts its program: from here on,
        // what the user sees is up to Skyvane.
        const qint64 startedMs = sinceActivation.elapsed();
        QElapsedTimer sinceStart;
        sinceStart.start();

        // Inside the daemon's window, which the daemon names in hexadecimal.
        const QString daemonWindowText = environmentValue(pid, "XSCREENSAVER_WINDOW");
        QVERIFY2(daemonWindowText.startsWith(QLatin1String("0x")), qPrintable(daemonWindowText));
        const xcb_window_t daemonWindow = daemonWindowText.mid(2).toUInt(nullptr, 16);
        const xcb_window_t embedded = x.waitForChild(daemonWindow, windowTimeoutMs);
        QVERIFY2(embedded != XCB_WINDOW_NONE, root.readAll().constData());
        QVERIFY2(x.waitForDrawn(embedded, windowTimeoutMs), root.readAll().constData());
        // Users see the daemon's black window until then.
        const qint64 pictureMs = sinceStart.elapsed();
        QVERIFY2(pictureMs <= pictureWithinMs,
                 qPrintable(QStringLiteral("cycle %1: the daemon started Skyvane %2 ms after "
                                           "the activation, and its first picture came %3 ms "
                                           "after that")
                                .arg(cycle)
                                .arg(startedMs)
                                .arg(pictureMs)));
        QCOMPARE(x.geometry(embedded), x.geometry(daemonWindow));
        QCOMPARE(x.geometry(embedded), QRect(0, 0, 160, 90));

        QCOMPARE(daemonCommand(QStringLiteral("-deactivate")), 0);
        // Skyvane becomes this process's child only once the daemon's helper has ended;
        // until then its process, or what is left of it, stays in /proc.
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
        QVERIFY(processesIn(QStringLiteral("Skyvane"), rootNamespace).isEmpty());
        QVERIFY(x.children(daemonWindow).isEmpty());
    }
}

QTEST_GUILESS_MAIN(XScreensaverTest)
#include "tst_xscreensaver.moc"
