#include "MockUPower.h"

#include "SkyvaneRun.h"
#include "Waits.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace {

const QString connectionName = QStringLiteral("mock-upower");
const QString service = QStringLiteral("org.freedesktop.UPower");
const QString debianPython = QStringLiteral("/usr/bin/python3");

} // namespace

MockUPower::MockUPower(bool onBattery)
    : directory(QCoreApplication::applicationDirPath() + QStringLiteral("/bus-XXXXXX"))
{
    // Debian's own Python, which has the mock, whatever other Python comes first on PATH.
    for (const QString &program : {QStringLiteral("dbus-daemon"), debianPython}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            error = QStringLiteral("%1 is not installed").arg(program);
            return;
        }
    }
    address = QStringLiteral("unix:path=") + directory.filePath(QStringLiteral("bus"));
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    upower.setProcessEnvironment(environment);
    upower.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The bus must listen before the mock connects to it.
    QElapsedTimer waited;
    waited.start();
    QDBusConnection connection(connectionName);
    while (!(connection = QDBusConnection::connectToBus(address, connectionName)).isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        if (waited.elapsed() > windowTimeoutMs || bus.state() == QProcess::NotRunning) {
            error = QStringLiteral("the private bus did not start");
            return;
        }
        QThread::msleep(50);
    }
    upower.start(debianPython,
                 {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                  QStringLiteral("--template"), QStringLiteral("upower"), QStringLiteral("-p"),
                  QStringLiteral("{\"OnBattery\": %1}")
                      .arg(onBattery ? QStringLiteral("true") : QStringLiteral("false"))});
    while (!connection.interface()->isServiceRegistered(service)) {
        if (waited.elapsed() > windowTimeoutMs || upower.state() == QProcess::NotRunning) {
            error = QStringLiteral("UPower's mock did not start (is python3-dbusmock installed?)");
            return;
        }
        QThread::msleep(50);
    }
}

MockUPower::~MockUPower()
{
    QDBusConnection::disconnectFromBus(connectionName);
    if (upower.state() != QProcess::NotRunning)
        endProcess(upower);
    if (bus.state() != QProcess::NotRunning)
        endProcess(bus);
}

bool MockUPower::setOnBattery(bool onBattery)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << service << QStringLiteral("OnBattery") << QVariant::fromValue(QDBusVariant(onBattery));
    return QDBusConnection(connectionName).call(set).type() == QDBusMessage::ReplyMessage;
}
