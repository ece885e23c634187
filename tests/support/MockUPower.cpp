/*
 * Runs a dbus-daemon at a private address and, when asked, a mock of UPower on it. The constructor
 * starts the bus, waits until it accepts a connection and keeps that connection under a fixed
 * name, by which the other methods find it again to watch the service and set its property. The
 * name is shared by the whole process, so only one such object may live at a time. The mock
 * depends on the bus and is ended before it.
 */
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
#include <csignal>

namespace {

const QString connectionName = QStringLiteral("mock-upower");
const QString service = QStringLiteral("org.freedesktop.UPower");
const QString debianPython = QStringLiteral("/usr/bin/python3");

} // namespace

MockUPower::MockUPower(std::optional<bool> onBattery)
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
    startEndingWithTest(bus, QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    upower.setProcessEnvironment(environment);
    upower.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The bus must listen before the mock connects to it.
    QElapsedTimer waited;
    waited.start();
    // connectToBus returns an existing connection of the same name, even a failed one, so each
    // failed attempt is dropped before the next. A daemon that has ended stops the wait early.
    while (!QDBusConnection::connectToBus(address, connectionName).isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        if (waited.elapsed() > windowTimeoutMs || bus.state() == QProcess::NotRunning) {
            error = QStringLiteral("the private bus did not start");
            return;
        }
        QThread::msleep(50);
    }
    // Without a value the bus stays empty, which is no error.
    if (onBattery && !startUPower(*onBattery))
        error = QStringLiteral("UPower's mock did not start (is python3-dbusmock installed?)");
}

MockUPower::~MockUPower()
{
    QDBusConnection::disconnectFromBus(connectionName);
    endProcess(upower);
    // A stopped process does not act on a request to terminate until it goes on, so it is woken
    // first.
    if (busStopped)
        kill(pid_t(bus.processId()), SIGCONT);
    endProcess(bus);
}

bool MockUPower::serviceRegistered(bool expected)
{
    const QDBusConnection connection(connectionName);
    QElapsedTimer waited;
    waited.start();
    // Waits for the name to appear or to vanish, as expected says. A mock that has ended makes
    // waiting for its name pointless, but is the normal case when the name is to go.
    while (connection.interface()->isServiceRegistered(service) != expected) {
        if (waited.elapsed() > windowTimeoutMs ||
            (expected && upower.state() == QProcess::NotRunning))
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool MockUPower::startUPower(bool onBattery)
{
    // The template's parameters are JSON, so the state is spelled out, as in {"OnBattery": true}.
    startEndingWithTest(upower, debianPython,
                        {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                         QStringLiteral("--system"), QStringLiteral("--template"),
                         QStringLiteral("upower"), QStringLiteral("-p"),
                         QStringLiteral("{\"OnBattery\": %1}")
                             .arg(onBattery ? QStringLiteral("true") : QStringLiteral("false"))});
    return serviceRegistered(true);
}

bool MockUPower::stopUPower()
{
    // The process may be gone a moment before the bus drops its name, hence the wait after it.
    endProcess(upower);
    return serviceRegistered(false);
}

void MockUPower::stopBus()
{
    // Remembered only if the signal was delivered, so that the destructor knows whether to wake
    // the daemon.
    busStopped = kill(pid_t(bus.processId()), SIGSTOP) == 0;
}

bool MockUPower::setOnBattery(bool onBattery)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Properties.Set takes its value as a D-Bus variant. A bare bool would give the call the
    // signature ssb instead of ssv.
    set << service << QStringLiteral("OnBattery") << QVariant::fromValue(QDBusVariant(onBattery));
    return QDBusConnection(connectionName).call(set).type() == QDBusMessage::ReplyMessage;
}
