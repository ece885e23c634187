#include "XServer.h"

#include "SkyvaneRun.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
constexpr int startTimeoutMs = 15000;

// The number from the line that the server writes once it accepts connections; empty while
// none has come.
QString displayNumber(const QByteArray &output)
{
    static const QRegularExpression numberLine(QStringLiteral("^(\\d+)\\n"),
                                               QRegularExpression::MultilineOption);
    return numberLine.match(QString::fromLocal8Bit(output)).captured(1);
}
} // namespace

XServer::XServer(const QSize &screenSize)
{
    start(QStringLiteral("Xvfb"),
          {QStringLiteral("-screen"), QStringLiteral("0"),
           QStringLiteral("%1x%2x24").arg(screenSize.width()).arg(screenSize.height()),
           QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
}

XServer::XServer(const QString &program, const QStringList &arguments)
{
    start(program, arguments);
}

XServer::~XServer()
{
    endProcess(process);
}

void XServer::ServerProcess::setupChildProcess()
{
    // Between fork and exec: only calls that are safe there. A parent that is already gone
    // would send no signal.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
}

void XServer::start(const QString &program, const QStringList &arguments)
{
    // The server picks a free display itself and writes its number on standard output, here
    // among its messages: no guess can collide with another test's server.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program,
                  QStringList{QStringLiteral("-displayfd"), QStringLiteral("1")} + arguments);
    if (!process.waitForStarted(5000)) {
        error = QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
        return;
    }
    QElapsedTimer waited;
    waited.start();
    QByteArray output;
    while (waited.elapsed() < startTimeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        output += process.readAll();
        const QString number = displayNumber(output);
        if (!number.isEmpty()) {
            displayName = QLatin1Char(':') + number;
            return;
        }
    }
    output += process.readAll();
    if (process.state() == QProcess::Running) {
        process.kill();
        process.waitForFinished(5000);
        error = QStringLiteral("%1 gave no display number within %2 s")
                    .arg(program)
                    .arg(startTimeoutMs / 1000);
        return;
    }
    error = QStringLiteral("%1 ended at start: %2")
                .arg(program, QString::fromLocal8Bit(output).trimmed().right(400));
}
