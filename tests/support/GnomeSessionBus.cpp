/*
 * Puts a mock of GNOME's session manager on the private bus of the base class, and registers or
 * withdraws an inhibitor there with calls that wait for their reply.
 */
#include "GnomeSessionBus.h"

#include <QDBusMessage>

namespace {

const QString service = QStringLiteral("org.gnome.SessionManager");
const QString path = QStringLiteral("/org/gnome/SessionManager");

} // namespace

GnomeSessionBus::GnomeSessionBus()
{
    startMock(service,
              {QStringLiteral("--template"),
               QStringLiteral(SKYVANE_SOURCE_DIR "/tests/fixtures/gnome_session_manager.py")});
}

bool GnomeSessionBus::holdAwake(bool held)
{
    QDBusMessage call;
    if (held) {
        call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Inhibit"));
        call << QStringLiteral("video-player") << 0u << QStringLiteral("Playing") << 8u;
    } else {
        call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Uninhibit"));
        call << inhibitCookie;
    }
    const QDBusMessage reply = connection().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    // Uninhibit must send this cookie back, so a successful holdAwake(true) has to come before
    // holdAwake(false).
    if (held)
        inhibitCookie = reply.arguments().value(0).toUInt();
    return true;
}
