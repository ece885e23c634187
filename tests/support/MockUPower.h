#pragma once

#include <QProcess>
#include <QTemporaryDir>

// A private D-Bus bus in the build tree with UPower's mock (python3-dbusmock's template) on
// it, to stand in for the system bus of a machine that runs on battery or on mains.
class MockUPower {
public:
    explicit MockUPower(bool onBattery);
    ~MockUPower();

    MockUPower(const MockUPower &) = delete;
    MockUPower &operator=(const MockUPower &) = delete;

    // Empty when it runs; otherwise why not.
    QString problem() const { return error; }
    // What DBUS_SYSTEM_BUS_ADDRESS must say for a program to find it.
    QString busAddress() const { return address; }
    // Switches OnBattery, with the change signal a real UPower sends.
    bool setOnBattery(bool onBattery);

private:
    QTemporaryDir directory;
    QProcess bus;
    QProcess upower;
    QString address;
    QString error;
};
