#include "SaverChild.h"

#include <QCoreApplication>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// The saver ends within a second of SIGTERM by itself.
constexpr int saverEndMs = 1000;
} // namespace

SaverChild::SaverChild() : watchProcessId(QCoreApplication::applicationPid())
{
    setProcessChannelMode(QProcess::ForwardedChannels);
    setInputChannelMode(QProcess::ForwardedInputChannel);
}

SaverChild::~SaverChild()
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    if (!waitForFinished(saverEndMs)) {
        kill();
        waitForFinished(saverEndMs);
    }
}

void SaverChild::start()
{
    QProcess::start(QCoreApplication::applicationFilePath(), {QStringLiteral("/s")});
}

void SaverChild::setupChildProcess()
{
    // Between fork and exec: only what is safe there.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A watch that went before the line above has a child no one would end.
    if (getppid() != watchProcessId)
        _exit(0);
}
