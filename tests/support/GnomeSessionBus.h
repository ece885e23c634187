#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of a test's own in the build tree, with a stand-in for GNOME's session
// manager on it (python3-dbusmock running tests/fixtures/gnome_session_manager.py): no
// desktop session manager runs here. It lets in whoever reaches its socket, also a
// compositor that runs as a user that no account has, whom the bus could not look up.
class GnomeSessionBus {
public:
    GnomeSessionBus();
    ~GnomeSessionBus();

    GnomeSessionBus(const GnomeSessionBus &) = delete;
    GnomeSessionBus &operator=(const GnomeSessionBus &) = delete;

    // Why this machine cannot run it (a missing program), for a skip.
    static QString unavailable();

    // Empty when it runs; otherwise why not.
    QString problem() const { return error; }
    // What DBUS_SESSION_BUS_ADDRESS must say for a program to find it.
    QString address() const { return busAddress; }
    // The test's own connection to it.
    QDBusConnection connection() const { return QDBusConnection(connectionName); }
    // Whether service appears on the bus before owner ends or a while has passed.
    bool waitForService(const QString &service, const QProcess &owner) const;

    // An inhibitor with the idle flag, as GNOME's programs register one for a playing video,
    // or its end.
    bool holdAwake(bool held);

private:
    QTemporaryDir directory;
    QProcess bus;
    QProcess sessionManager;
    QString busAddress;
    QString connectionName;
    QString error;
    uint inhibitCookie = 0;
};
