#include "GnomeSessionBus.h"

#include "SkyvaneRun.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr int startTimeoutMs = 20000;
// Debian's own Python, which has the mock, whatever other Python comes first on PATH.
const QString debianPython = QStringLiteral("/usr/bin/python3");
const QString sessionManagerMock =
    QStringLiteral(SKYVANE_SOURCE_DIR "/tests/fixtures/gnome_session_manager.py");
const QString sessionManagerService = QStringLiteral("org.gnome.SessionManager");

} // namespace

QString GnomeSessionBus::unavailable()
{
    for (const QString &program : {QStringLiteral("dbus-daemon"), debianPython}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (Debian packages dbus-daemon, "
                                  "python3-dbusmock)")
                .arg(program);
    }
    return {};
}

GnomeSessionBus::GnomeSessionBus()
    : directory(QCoreApplication::applicationDirPath() + QStringLiteral("/bus-XXXXXX"))
{
    error = unavailable();
    if (!error.isEmpty())
        return;
    // Others must reach the socket through the directory.
    QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ExeGroup | QFile::ExeOther);
    busAddress = QStringLiteral("unix:path=") + directory.filePath(QStringLiteral("bus"));
    const QString config = directory.filePath(QStringLiteral("bus.conf"));
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly) ||
        configFile.write(QStringLiteral("<busconfig>\n"
                                        "  <type>session</type>\n"
                                        "  <listen>%1</listen>\n"
                                        "  <auth>ANONYMOUS</auth>\n"
                                        "  <allow_anonymous/>\n"
                                        "  <policy context=\"default\">\n"
                                        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                        "    <allow eavesdrop=\"true\"/>\n"
                                        "    <allow own=\"*\"/>\n"
                                        "  </policy>\n"
                                        "</busconfig>\n")
                             .arg(busAddress)
                             .toUtf8()) < 0) {
        error = QStringLiteral("cannot write the session bus's configuration");
        return;
    }
    configFile.close();
    // It says that it may not raise its limit of files, which it does not need here.
    bus.setStandardErrorFile(QProcess::nullDevice());
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
               QStringLiteral("--nopidfile")});
    connectionName = QStringLiteral("gnome-session-bus-") + directory.path();
    QElapsedTimer waited;
    waited.start();
    while (!QDBusConnection::connectToBus(busAddress, connectionName).isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        if (waited.elapsed() > startTimeoutMs || bus.state() == QProcess::NotRunning) {
            error = QStringLiteral("the session bus did not start");
            return;
        }
        QThread::msleep(50);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    sessionManager.setProcessEnvironment(environment);
    sessionManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sessionManager.start(debianPython, {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                        QStringLiteral("--template"), sessionManagerMock});
    if (!waitForService(sessionManagerService, sessionManager))
        error = QStringLiteral("GNOME's session manager's stand-in did not start (is "
                               "python3-dbusmock installed?)");
}

GnomeSessionBus::~GnomeSessionBus()
{
    if (!connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName);
    if (sessionManager.state() != QProcess::NotRunning)
        endProcess(sessionManager);
    if (bus.state() != QProcess::NotRunning)
        endProcess(bus);
}

bool GnomeSessionBus::waitForService(const QString &service, const QProcess &owner) const
{
    QElapsedTimer waited;
    waited.start();
    while (!connection().interface()->isServiceRegistered(service)) {
        if (waited.elapsed() > startTimeoutMs || owner.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool GnomeSessionBus::holdAwake(bool held)
{
    const QString path = QStringLiteral("/org/gnome/SessionManager");
    QDBusMessage call;
    if (held) {
        call = QDBusMessage::createMethodCall(sessionManagerService, path, sessionManagerService,
                                              QStringLiteral("Inhibit"));
        call << QStringLiteral("video-player") << 0u << QStringLiteral("Playing") << 8u;
    } else {
        call = QDBusMessage::createMethodCall(sessionManagerService, path, sessionManagerService,
                                              QStringLiteral("Uninhibit"));
        call << inhibitCookie;
    }
    const QDBusMessage reply = connection().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    if (held)
        inhibitCookie = reply.arguments().value(0).toUInt();
    return true;
}
