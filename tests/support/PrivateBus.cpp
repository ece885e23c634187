/*
 * Starts a dbus-daemon on a socket in a temporary directory and runs python3-dbusmock services on
 * it. The constructor writes the configuration, starts the daemon and waits until a connection
 * stands; startMock then launches a service and waits for its name. The first failure is kept in
 * error and turns later calls of startMock into no-ops, so a derived class can call it without
 * checking. At the end the mocks go before the bus they are connected to.
 */
#include "PrivateBus.h"

#include "SkyvaneRun.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr int startTimeoutMs = 20000;
// Debian's own Python, which has the mock, whatever other Python comes first on PATH.
const QString debianPython = QStringLiteral("/usr/bin/python3");

} // namespace

QString PrivateBus::unavailable()
{
    // Checked before anything is started, so that a missing program is named together with its
    // package; the first one missing is the one reported.
    for (const QString &program :
         {QStringLiteral("dbus-daemon"), debianPython, QStringLiteral("setpriv")}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (Debian packages dbus-daemon, "
                                  "python3-dbusmock, util-linux)")
                .arg(program);
    }
    return {};
}

PrivateBus::PrivateBus()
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
    // A session bus normally admits only its own user. Anonymous authentication also lets in
    // processes that run as another user, and the policy lets them own names and send to any
    // service.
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
        error = QStringLiteral("cannot write the bus's configuration");
        return;
    }
    // Closing writes out the buffered text. The daemon reads the file as it starts, so this must
    // come first, or it could find the file empty or cut short.
    configFile.close();
    // It says that it may not raise its limit of files, which it does not need here.
    bus.setStandardErrorFile(QProcess::nullDevice());
    startEndingWithTest(bus, QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--nopidfile")});
    // The bus must listen before anything connects to it.
    connectionName = QStringLiteral("private-bus-") + directory.path();
    QElapsedTimer waited;
    waited.start();
    // A failed attempt would keep its name taken, so it is dropped before the next one. The name
    // contains the unique directory, so several buses in one process keep separate connections.
    while (!QDBusConnection::connectToBus(busAddress, connectionName).isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        // A daemon that has ended, for instance over its configuration, is noticed at once and not
        // after the full 20 s.
        if (waited.elapsed() > startTimeoutMs || bus.state() == QProcess::NotRunning) {
            error = QStringLiteral("the private bus did not start");
            return;
        }
        QThread::msleep(50);
    }
}

PrivateBus::~PrivateBus()
{
    // The name is set only once the daemon has been launched; empty means that the constructor
    // gave up earlier and no connection was tried.
    if (!connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName);
    for (const std::unique_ptr<QProcess> &mock : mocks) {
        if (mock->state() != QProcess::NotRunning)
            endProcess(*mock);
    }
    if (bus.state() != QProcess::NotRunning)
        endProcess(bus);
}

void PrivateBus::startMock(const QString &service, const QStringList &arguments)
{
    if (!error.isEmpty())
        return;
    // The mock takes the bus for the system bus or the session bus, as its arguments say.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // A QProcess can be neither copied nor moved, so the list holds pointers; the reference taken
    // next stays valid when the list grows.
    mocks.push_back(std::make_unique<QProcess>());
    QProcess &mock = *mocks.back();
    mock.setProcessEnvironment(environment);
    mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startEndingWithTest(mock, debianPython,
                        QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    // A mock that fails here stays in the list, so the destructor still ends it if it is running.
    if (!waitForService(service, mock))
        error = QStringLiteral("the stand-in for %1 did not start (is python3-dbusmock "
                               "installed?)")
                    .arg(service);
}

bool PrivateBus::waitForService(const QString &service, const QProcess &owner) const
{
    QElapsedTimer waited;
    waited.start();
    // The name on the bus is the sign that the mock can be called. A started process is not
    // enough, since Python must first load and connect. If it ends before that, as without the
    // dbusmock module, the wait ends too.
    while (!connection().interface()->isServiceRegistered(service)) {
        if (waited.elapsed() > startTimeoutMs || owner.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return true;
}
