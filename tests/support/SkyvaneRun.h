#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVector>

// The environment of a run started by hand: no screensaver daemon's window in it, which
// would change what "--root" means.
QProcessEnvironment environmentWithoutDaemon();

// environment with changes made: "NAME=value" sets NAME, a bare "NAME" removes it.
QProcessEnvironment withChanges(QProcessEnvironment environment, const QStringList &changes);

// One run of the real Skyvane executable on a given X display. A run still going
// when the object dies is killed, so a failing test never leaves a process behind.
class SkyvaneRun {
public:
    // An empty display leaves DISPLAY and the toolkit's platform as environment has them.
    SkyvaneRun(const QString &display, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               const QString &program = QStringLiteral(SKYVANE_EXECUTABLE));
    ~SkyvaneRun();

    SkyvaneRun(const SkyvaneRun &) = delete;
    SkyvaneRun &operator=(const SkyvaneRun &) = delete;

    qint64 pid() const { return process.processId(); }
    bool isRunning() const { return process.state() != QProcess::NotRunning; }
    // True once the process has ended within the time given.
    bool waitForExit(int timeoutMs);
    // The exit code, or -1 for a crash.
    int exitCode() const;
    // The signal that ended the process (SIGKILL, SIGABRT, ...), or 0 when it exited itself.
    int endSignal() const;
    QByteArray standardError();

private:
    QProcess process;
    QByteArray errors;
};

// Copies executable into directory as "Skyvane", the name the program expects, and returns
// the copy's path (empty on failure). A run of the copy writes its log file into directory,
// and its processes are told apart from other tests' by their executable.
QString copySkyvane(const QString &directory,
                    const QString &executable = QStringLiteral(SKYVANE_EXECUTABLE));

// The processes whose executable is the given file.
QVector<qint64> processesRunning(const QString &executable);

// The processes whose parent is pid, from /proc.
QVector<qint64> childProcesses(qint64 pid);
// Whether pid names a process that has not ended (a zombie has ended).
bool processAlive(qint64 pid);

// The resident memory of a process in KiB, from /proc; -1 once it is gone.
qint64 residentMemoryKiB(qint64 pid);

// Ends a process that a test started (a server, a compositor): asked first, killed when it
// does not go within a few seconds, and reaped either way.
void endProcess(QProcess &process);

// Starts program in process so that it ends with the test, also with one that the test
// framework ends at a time-out, whose destructors never run: a bus and its stand-ins would
// otherwise live on, and hold the test's output open for whoever waits for its end.
void startEndingWithTest(QProcess &process, const QString &program, const QStringList &arguments);
