#include "IdleWatchLock.h"

#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The session is its displays: a user may run several at once (a desktop and a nested one),
// each with its own watch.
QString lockPath()
{
    QString session = qEnvironmentVariable("WAYLAND_DISPLAY") + QLatin1Char('-') +
                      qEnvironmentVariable("DISPLAY");
    session.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without a runtime directory the shared one, named for the user.
    if (directory.isEmpty())
        return QDir::tempPath() +
               QStringLiteral("/skyvane-idle-%1-%2.lock").arg(getuid()).arg(session);
    return directory + QStringLiteral("/skyvane-idle-%1.lock").arg(session);
}

// The lock file, opened to be read and written; -1 where that fails. Never through a link,
// and never one that another user made.
int openLockFile(QString *problem)
{
    const QByteArray path = QFile::encodeName(lockPath());
    const int file = open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status = {};
    if (file >= 0 && fstat(file, &status) == 0 && status.st_uid == getuid() &&
        S_ISREG(status.st_mode))
        return file;
    if (problem)
        *problem = QStringLiteral("cannot use %1 to keep one idle watch per session (%2)")
                       .arg(QString::fromLocal8Bit(path),
                            file < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                     : QStringLiteral("not a file of this user's"));
    if (file >= 0)
        close(file);
    return -1;
}

// A record lock, not flock(): the system names its holder to anyone who asks.
struct flock wholeFile(short type)
{
    struct flock whole = {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return whole;
}

} // namespace

IdleWatchLock::~IdleWatchLock()
{
    if (descriptor >= 0)
        close(descriptor);
}

bool IdleWatchLock::take()
{
    descriptor = openLockFile(&takeProblem);
    if (descriptor < 0)
        return false;
    struct flock whole = wholeFile(F_WRLCK);
    return fcntl(descriptor, F_SETLK, &whole) == 0;
}

long long IdleWatchLock::holder()
{
    const int file = openLockFile(nullptr);
    if (file < 0)
        return 0;
    struct flock whole = wholeFile(F_WRLCK);
    const bool asked = fcntl(file, F_GETLK, &whole) == 0;
    close(file);
    return asked && whole.l_type != F_UNLCK ? whole.l_pid : 0;
}
