#include "SkyvaneRun.h"

SkyvaneRun::SkyvaneRun(const QString &display, const QStringList &arguments,
                       const QProcessEnvironment &environment, const QString &program)
{
    QProcessEnvironment runEnvironment = environment;
    runEnvironment.insert(QStringLiteral("DISPLAY"), display);
    runEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(runEnvironment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForStarted(10000);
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
    return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
}

int SkyvaneRun::exitCode() const
{
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray SkyvaneRun::standardError()
{
    errors += process.readAllStandardError();
    return errors;
}
