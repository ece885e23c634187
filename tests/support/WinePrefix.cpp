#include "WinePrefix.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {
// The 64-bit loader itself: the `wine` wrapper prefers a 32-bit wine, which is not
// installed here.
const QString wineLoader = QStringLiteral("/usr/lib/wine/wine64");
const QString wineServer = QStringLiteral("/usr/lib/wine/wineserver");
} // namespace

WinePrefix::WinePrefix()
{
    QDir(directory.path()).mkpath(QStringLiteral("tmp"));
    QDir(directory.path()).mkpath(QStringLiteral("home"));
}

WinePrefix::~WinePrefix()
{
    if (!lastDisplay.isEmpty())
        runServer(QStringLiteral("-k"));
}

QString WinePrefix::unavailableReason()
{
    if (!QFileInfo(wineLoader).isExecutable() || !QFileInfo(wineServer).isExecutable())
        return QStringLiteral("wine64 is not installed (Debian packages wine, wine64)");
    return QString();
}

QString WinePrefix::loader()
{
    return wineLoader;
}

QProcessEnvironment WinePrefix::environment(const QString &display) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("WINEPREFIX"), directory.filePath(QStringLiteral("prefix")));
    environment.insert(QStringLiteral("TMPDIR"), directory.filePath(QStringLiteral("tmp")));
    // Wine makes menu folders and file associations for the desktop in the user's home:
    // here the home is the prefix's, and the program that makes them does not run.
    const QString home = directory.filePath(QStringLiteral("home"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"),
                       QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    // Wine hands its environment to Windows programs: the Linux suite's choice of platform
    // would leave a Windows build of the toolkit without one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
    return environment;
}

bool WinePrefix::initialise(const QString &display, QString *error)
{
    lastDisplay = display;
    QByteArray output;
    const int code =
        run(display, {QStringLiteral("wineboot"), QStringLiteral("--init")}, 180000, &output);
    waitForPrograms();
    if (code != 0) {
        *error = QStringLiteral("wineboot --init ended with %1: %2")
                     .arg(code)
                     .arg(QString::fromLocal8Bit(output.trimmed()));
        return false;
    }
    // The tests' X servers run no window manager, and wine is told so: it would otherwise
    // hand windows with a title bar to one, and wait 2 s for it on every hide or destroy of
    // such a window (a dialog's end took 2.1 s here, 25 ms once told).
    if (setRegistryValue(display, QStringLiteral("HKCU\\Software\\Wine\\X11 Driver"),
                         QStringLiteral("Managed"), QStringLiteral("N"), 60000, &output) == 0)
        return true;
    *error = QStringLiteral("wine's registry did not take the setting: ") +
             QString::fromLocal8Bit(output.trimmed());
    return false;
}

int WinePrefix::run(const QString &display, const QStringList &arguments, int timeoutMs,
                    QByteArray *output) const
{
    QProcess process;
    process.setProcessEnvironment(environment(display));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wineLoader, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (output)
        *output = process.readAll().replace("\r", "");
    return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int WinePrefix::setRegistryValue(const QString &display, const QString &key, const QString &name,
                                 const QString &value, int timeoutMs, QByteArray *output) const
{
    return run(display,
               {QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"), name,
                QStringLiteral("/d"), value, QStringLiteral("/f")},
               timeoutMs, output);
}

void WinePrefix::waitForPrograms() const
{
    runServer(QStringLiteral("-w"));
}

QString WinePrefix::driveC() const
{
    return directory.filePath(QStringLiteral("prefix/drive_c"));
}

void WinePrefix::runServer(const QString &option) const
{
    QProcess server;
    server.setProcessEnvironment(environment(lastDisplay));
    server.start(wineServer, {option});
    if (!server.waitForFinished(60000))
        server.kill();
    server.waitForFinished(5000);
}
