// GNOME's own account of input, on Wayland and on X11 alike: its compositor's idle monitor on
// the session bus, which fires a watch once the session has been idle for a while and another
// at the next input. Its inhibitors live in GNOME's session manager.
#include "DesktopBlanking.h"
#include "GnomeIdleMonitor.h"
#include "HeldIdle.h"
#include "IdleSources_linux.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QTimer>
#include <cstdio>

namespace {

using GnomeIdleMonitor::interfaceName;
using GnomeIdleMonitor::objectPath;
using GnomeIdleMonitor::service;
// What the bus is given to answer whether the monitor runs, before it is passed over.
constexpr int busAnswerMs = 2000;
// What GNOME's compositor is given to come back after it went (GNOME on X11 restarts its
// shell on request), before the session counts as ended.
constexpr int restartMs = 10000;

class GnomeIdleSource : public QObject, public IdleSource {
    Q_OBJECT

public:
    void watch(int seconds, std::function<void()> idle, std::function<void()> active) override
    {
        held = new HeldIdle(seconds, std::move(idle), std::move(active), this);
        idleMs = quint64(seconds) * 1000;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The monitor sends its watches' signals to their owner alone.
        bus.connect(QString(), objectPath, interfaceName, QStringLiteral("WatchFired"), this,
                    SLOT(watchFired(uint)));
        bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                    {service}, QString(), this,
                    SLOT(monitorOwnerChanged(QString, QString, QString)));
        addWatch(QStringLiteral("AddIdleWatch"), &idleWatch);
        monitorGone.setSingleShot(true);
        monitorGone.setInterval(restartMs);
        connect(&monitorGone, &QTimer::timeout, this, [] {
            std::fputs("Skyvane: GNOME's idle monitor went away\n", stderr);
            QCoreApplication::exit(1);
        });
        DesktopBlanking::sayIfSooner(seconds);
    }

private slots:
    void watchFired(uint id)
    {
        if (id == idleWatch) {
            sessionIsIdle = true;
            // Fires once, at the next input.
            addWatch(QStringLiteral("AddUserActiveWatch"), &activeWatch);
            held->sessionIdle();
        } else if (sessionIsIdle && (id == activeWatch || activeWatch == 0)) {
            // Also where the input came before the answer that named the watch.
            sessionIsIdle = false;
            activeWatch = 0;
            held->sessionActive();
        }
    }

    // The compositor restarted (GNOME on X11 does so on request): its watches went with it.
    // Gone for good, it was the session's end: GNOME's compositor is the session.
    void monitorOwnerChanged(const QString &, const QString &, const QString &newOwner)
    {
        if (newOwner.isEmpty()) {
            monitorGone.start();
            return;
        }
        monitorGone.stop();
        idleWatch = activeWatch = 0;
        if (sessionIsIdle) {
            sessionIsIdle = false;
            held->sessionActive();
        }
        addWatch(QStringLiteral("AddIdleWatch"), &idleWatch);
    }

private:
    void addWatch(const QString &method, uint *id)
    {
        QDBusMessage add =
            QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
        if (id == &idleWatch)
            add << idleMs;
        auto *reply =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(add), this);
        connect(reply, &QDBusPendingCallWatcher::finished, this,
                [id](QDBusPendingCallWatcher *finished) {
                    const QDBusPendingReply<uint> added = *finished;
                    finished->deleteLater();
                    if (!added.isError())
                        *id = added.value();
                });
    }

    HeldIdle *held = nullptr;
    quint64 idleMs = 0;
    // The monitor numbers watches from 1.
    uint idleWatch = 0;
    uint activeWatch = 0;
    bool sessionIsIdle = false;
    QTimer monitorGone;
};

} // namespace

void IdleSources::gnome(IdleSource::Found found)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        found(nullptr);
        return;
    }
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << service;
    auto *reply = new QDBusPendingCallWatcher(bus.asyncCall(question, busAnswerMs),
                                              QCoreApplication::instance());
    QObject::connect(reply, &QDBusPendingCallWatcher::finished, reply,
                     [found](QDBusPendingCallWatcher *finished) {
                         const QDBusPendingReply<bool> runs = *finished;
                         finished->deleteLater();
                         if (!runs.isError() && runs.value())
                             found(std::make_unique<GnomeIdleSource>());
                         else
                             found(nullptr);
                     });
}

#include "IdleSource_gnome.moc"
