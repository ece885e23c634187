#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <xcb/xcb.h>

namespace {

bool displayAnswers(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answers = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return answers;
}

bool displayNumberTaken(int number)
{
    return QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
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
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void XServer::start(const QString &program, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Spread the numbers by process so that tests started together rarely collide;
    // a collision only costs another try, since the server refuses a taken number.
    int number = 100 + int(QCoreApplication::applicationPid() % 400) * 2;
    for (int attempt = 0; attempt < 5; ++attempt, ++number) {
        while (displayNumberTaken(number))
            ++number;
        const QString display = QStringLiteral(":%1").arg(number);
        process.start(program, QStringList{display} + arguments);
        if (!process.waitForStarted(5000)) {
            error =
                QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (process.state() == QProcess::Running && waited.elapsed() < 15000) {
            if (displayAnswers(display)) {
                displayName = display;
                return;
            }
            QThread::msleep(50);
        }
        const QByteArray output = process.readAll();
        if (process.state() == QProcess::Running) {
            process.kill();
            process.waitForFinished(5000);
            error = QStringLiteral("%1 did not answer on %2").arg(program, display);
            return;
        }
        process.waitForFinished(1000);
        error = QStringLiteral("%1 ended at start: %2")
                    .arg(program, QString::fromLocal8Bit(output).trimmed().right(400));
    }
}
