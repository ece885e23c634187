/*
 * Brings two things in line with the chosen minutes: the autostart entry, which serves later
 * logins, and the watch process of the running session. apply() writes or removes the entry first
 * and turns to the watch only if that succeeded. IdleWatchLock::holder() is the only link to a
 * running watch: its process id leads to the command line that tells the watch's time, and it
 * shows when an ended watch has let go.
 */
#include "IdleStart.h"

#include "IdleWatchLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>

namespace {

// A watch ends within a second of SIGTERM; the next may take the session only then.
constexpr int watchEndMs = 2000;
constexpr int watchEndCheckMs = 20;

QString watchProgram;

// The installed command, wherever the package put the executable (res/skyvane.in).
QByteArray entryText(int seconds)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Skyvane when idle\n"
           "Comment=Starts the Skyvane screensaver after " +
           QByteArray::number(seconds / 60) +
           " minutes without input\n"
           "Exec=skyvane --idle " +
           QByteArray::number(seconds) +
           "\n"
           "Icon=skyvane\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

QString writeEntry(int seconds)
{
    const QString path = IdleStart::entryPath();
    // QSaveFile makes no directories, and a new account may have no autostart directory yet.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("%1 cannot be made").arg(QFileInfo(path).absolutePath());
    // Whole or not at all: a session that logs in meanwhile reads no half of it.
    QSaveFile entry(path);
    // The order counts: commit() puts the finished file in place of the old one, so it runs only
    // after the open and the write succeeded.
    if (!entry.open(QIODevice::WriteOnly) || entry.write(entryText(seconds)) < 0 || !entry.commit())
        return QStringLiteral("%1 cannot be written (%2)").arg(path, entry.errorString());
    return {};
}

QString removeEntry()
{
    const QString path = IdleStart::entryPath();
    // exists() follows links and reports a dangling one as missing, so isSymLink() is asked too.
    // remove() then takes away the link, not its target. No entry at all counts as success.
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        if (!QFile::remove(path))
            return QStringLiteral("%1 cannot be removed").arg(path);
    }
    return {};
}

// The seconds a running watch was given, from its command line; 0 where none is known.
int runningSeconds(long long watch)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(watch));
    if (!commandLine.open(QIODevice::ReadOnly))
        return 0;
    // The kernel ends each argument with a zero byte: "skyvane\0--idle\0600\0" splits into
    // "skyvane", "--idle", "600" and an empty part, so option is 1 and the result 600. With
    // nothing after "--idle", value() gives an empty array, which toInt() reads as 0.
    const QList<QByteArray> arguments = commandLine.readAll().split('\0');
    const int option = arguments.indexOf("--idle");
    return option >= 0 ? arguments.value(option + 1).toInt() : 0;
}

void endWatch(long long watch)
{
    ::kill(pid_t(watch), SIGTERM);
    // At most 100 checks of 20 ms, during which the calling thread is blocked; it ends early once
    // the lock has no holder or another one.
    for (int waited = 0; waited < watchEndMs && IdleWatchLock::holder() == watch;
         waited += watchEndCheckMs)
        QThread::msleep(watchEndCheckMs);
}

} // namespace

QString IdleStart::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/skyvane-idle.desktop");
}

void IdleStart::setProgram(const QString &path)
{
    watchProgram = path;
}

QString IdleStart::apply(int minutes)
{
    const int seconds = minutes * 60;
    QString problem = seconds > 0 ? writeEntry(seconds) : removeEntry();
    if (problem.isEmpty()) {
        const long long watch = IdleWatchLock::holder();
        // With 10 minutes chosen, a watch started with 600 stays untouched, while one started with
        // 300 is ended.
        if (watch > 0 && runningSeconds(watch) != seconds)
            endWatch(watch);
        const QString program =
            watchProgram.isEmpty() ? QCoreApplication::applicationFilePath() : watchProgram;
        // The holder is asked again because endWatch() may just have freed the lock; a watch that
        // was left running still holds it, so no second one is started.
        if (seconds > 0 && IdleWatchLock::holder() == 0 &&
            !QProcess::startDetached(program, {QStringLiteral("--idle"), QString::number(seconds)}))
            problem = QStringLiteral("%1 cannot be started").arg(program);
    }
    if (!problem.isEmpty())
        std::fprintf(stderr, "Skyvane: the idle start is not kept: %s\n", qUtf8Printable(problem));
    return problem;
}
