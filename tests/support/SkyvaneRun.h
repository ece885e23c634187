#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of the real Skyvane executable on a given X display. A run still going
// when the object dies is killed, so a failing test never leaves a process behind.
class SkyvaneRun {
public:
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
    QByteArray standardError();

private:
    QProcess process;
    QByteArray errors;
};
