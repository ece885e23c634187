/*
 * Sends one asynchronous call over the session bus and hands the reply to a callback, so the
 * calling thread does not block for the answer and its event loop must run to deliver it.
 */
#include "GnomeIdleMonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

const QString GnomeIdleMonitor::service = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString GnomeIdleMonitor::objectPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString GnomeIdleMonitor::interfaceName = QStringLiteral("org.gnome.Mutter.IdleMonitor");

void GnomeIdleMonitor::askSinceInput(QObject *context, std::function<void(qint64 ms)> answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // As a child of context the watcher goes with it, and a late reply then calls nothing.
    auto *reply = new QDBusPendingCallWatcher(
        bus.asyncCall(QDBusMessage::createMethodCall(service, objectPath, interfaceName,
                                                     QStringLiteral("GetIdletime"))),
        context);
    QObject::connect(reply, &QDBusPendingCallWatcher::finished, context,
                     [answer](QDBusPendingCallWatcher *finished) {
                         // A reply of another type than quint64 also counts as an error here, so
                         // answer gets only a real count.
                         const QDBusPendingReply<quint64> sinceInput = *finished;
                         finished->deleteLater();
                         if (!sinceInput.isError())
                             answer(qint64(sinceInput.value()));
                     });
}
