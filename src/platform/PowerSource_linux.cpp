#include "PowerSource.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.UPower");
const QString path = QStringLiteral("/org/freedesktop/UPower");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString onBatteryProperty = QStringLiteral("OnBattery");

// Follows UPower's OnBattery: asked once, then heard of in its change signals.
class UPowerWatch : public QObject {
    Q_OBJECT

public:
    UPowerWatch(std::function<void(bool)> changed)
        : QObject(QCoreApplication::instance()), changed(std::move(changed))
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        bus.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        ask(bus);
    }

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changedProperties,
                           const QStringList &invalidated)
    {
        if (interface != service)
            return;
        if (changedProperties.contains(onBatteryProperty))
            report(changedProperties.value(onBatteryProperty).toBool());
        else if (invalidated.contains(onBatteryProperty))
            ask(QDBusConnection::systemBus());
    }

private:
    void ask(const QDBusConnection &bus)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, propertiesInterface,
                                                          QStringLiteral("Get"));
        get << service << onBatteryProperty;
        // A machine without UPower runs on mains: the saver starts no service for this.
        get.setAutoStartService(false);
        auto *reply = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
        connect(reply, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher *finished) {
                    const QDBusPendingReply<QDBusVariant> answer = *finished;
                    if (!answer.isError())
                        report(answer.value().variant().toBool());
                    finished->deleteLater();
                });
    }

    void report(bool onBattery)
    {
        if (known && onBattery == lastReported)
            return;
        known = true;
        lastReported = onBattery;
        changed(onBattery);
    }

    const std::function<void(bool)> changed;
    bool known = false;
    bool lastReported = false;
};

} // namespace

void PowerSource::watch(std::function<void(bool onBattery)> changed)
{
    // Lives as long as the application.
    new UPowerWatch(std::move(changed));
}

#include "PowerSource_linux.moc"
