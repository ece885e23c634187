/*
 * Starts the executable with a prepared environment, collects its error output and how it ended,
 * and kills it if it outlives its object. The free functions below look at processes through /proc
 * instead, so they also work for those that no QProcess here has started. A process can vanish
 * between two reads there, which they take as an ordinary answer: an empty field list, or -1 for
 * the memory.
 */
#include "SkyvaneRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SkyvaneRun::SkyvaneRun(const QString &display, const QStringList &arguments,
                       const QProcessEnvironment &environment, const QString &program)
{
    QProcessEnvironment runEnvironment = environment;
    if (!display.isEmpty()) {
        runEnvironment.insert(QStringLiteral("DISPLAY"), display);
        // A Windows build under wine keeps the platform its environment names.
        if (runEnvironment.value(QStringLiteral("QT_QPA_PLATFORM")) != QLatin1String("windows"))
            runEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    process.setProcessEnvironment(runEnvironment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is dropped, while standard error stays a separate pipe that standardError()
    // reads.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForStarted(10000);
}

QProcessEnvironment environmentWithoutDaemon()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    return environment;
}

QProcessEnvironment withChanges(QProcessEnvironment environment, const QStringList &changes)
{
    for (const QString &change : changes) {
        // Only the first equals sign splits: "A=b=c" sets A to "b=c", and "A=" sets A to an empty
        // value instead of removing it.
        if (change.contains(QLatin1Char('=')))
            environment.insert(change.section(QLatin1Char('='), 0, 0),
                               change.section(QLatin1Char('='), 1));
        else
            environment.remove(change);
    }
    return environment;
}

SkyvaneRun::~SkyvaneRun()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool SkyvaneRun::waitForExit(int timeoutMs)
{
    // The state comes first because waitForFinished returns false for a process that has already
    // ended.
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

int SkyvaneRun::exitCode() const
{
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int SkyvaneRun::endSignal() const
{
    // For a process ended by a signal the toolkit keeps the signal's number as its code.
    return process.exitStatus() == QProcess::CrashExit ? process.exitCode() : 0;
}

QByteArray SkyvaneRun::standardError()
{
    // Reading empties the process's buffer, so the text is gathered in errors and each call
    // returns everything since the start.
    errors += process.readAllStandardError();
    return errors;
}

QString copySkyvane(const QString &directory, const QString &executable)
{
    const QString copy = QDir(directory).filePath(QStringLiteral("Skyvane"));
    // QFile::copy refuses to overwrite, so a copy left from before has to go first.
    QFile::remove(copy);
    return QFile::copy(executable, copy) ? copy : QString();
}

QVector<qint64> processesRunning(const QString &executable)
{
    QVector<qint64> pids;
    // The exe links in /proc hold resolved paths, so a path with symbolic links in it would match
    // none of them.
    const QString target = QFileInfo(executable).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == target)
            pids.append(pid);
    }
    return pids;
}

namespace {

// The fields of /proc/PID/stat after the name, which may hold spaces and parentheses:
// state first, then the parent.
QList<QByteArray> statusFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // In "12 (a) b) S 1" the last parenthesis ends the name; skipping it and the space after it
    // leaves "S" and "1".
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

} // namespace

QVector<qint64> childProcesses(qint64 pid)
{
    QVector<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 candidate = entry.toLongLong(&isPid);
        const QList<QByteArray> fields = isPid ? statusFields(candidate) : QList<QByteArray>();
        // A process that ended since the listing has no fields and is passed over.
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children.append(candidate);
    }
    return children;
}

bool processAlive(qint64 pid)
{
    const QList<QByteArray> fields = statusFields(pid);
    // Z is a zombie, which has ended but waits for its parent to reap it, and X is a dead process.
    return !fields.isEmpty() && fields.first() != "Z" && fields.first() != "X";
}

qint64 residentMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   1234 kB" gives 1234. A zombie has no such line, so it ends in
        // the -1 below.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void startEndingWithTest(QProcess &process, const QString &program, const QStringList &arguments)
{
    // setpriv sets the signal to be sent at the parent's death, then replaces itself with program,
    // so process holds the pid of program itself and endProcess reaches it directly.
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--pdeathsig=TERM"), program} + arguments);
}
