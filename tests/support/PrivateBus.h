#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// A D-Bus bus of a test's own in the build tree, standing in for the system bus or a
// session's bus, with python3-dbusmock's stand-ins for services that cannot run here. It
// lets in whoever reaches its socket, also a compositor that runs as a user that no account
// has, whom the bus could not look up.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Why this machine cannot run it (a missing program), for a skip.
    static QString unavailable();

    // Empty when it and its stand-ins run; otherwise why not.
    QString problem() const { return error; }
    // What DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS must say for a program to
    // find it.
    QString address() const { return busAddress; }
    // The test's own connection to it.
    QDBusConnection connection() const { return QDBusConnection(connectionName); }

    // Starts python3-dbusmock with arguments (a template and its parameters) on this bus,
    // and waits until it owns service; problem() says where it did not.
    void startMock(const QString &service, const QStringList &arguments);
    // Whether service appears on the bus before owner ends or a while has passed.
    bool waitForService(const QString &service, const QProcess &owner) const;

private:
    QTemporaryDir directory;
    QProcess bus;
    std::vector<std::unique_ptr<QProcess>> mocks;
    QString busAddress;
    QString connectionName;
    QString error;
};
