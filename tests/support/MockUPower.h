#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <optional>

// A private D-Bus bus in the build tree with UPower's mock (python3-dbusmock's template) on
// it, to stand in for the system bus of a machine that runs on battery or on mains. UPower
// may come later, go and come back, and the bus may stop answering.
class MockUPower {
public:
    // Without a state, the bus runs without UPower until startUPower.
    explicit MockUPower(std::optional<bool> onBattery);
    ~MockUPower();

    MockUPower(const MockUPower &) = delete;
    MockUPower &operator=(const MockUPower &) = delete;

    // Empty when it runs; otherwise why not.
    QString problem() const { return error; }
    // What DBUS_SYSTEM_BUS_ADDRESS must say for a program to find it.
    QString busAddress() const { return address; }
    // Switches OnBattery, with the change signal a real UPower sends.
    bool setOnBattery(bool onBattery);
    // UPower starts with a state, or ends (its name leaves the bus); false where it did not.
    bool startUPower(bool onBattery);
    bool stopUPower();
    // The bus daemon stops (SIGSTOP), as a hung bus: it takes connections and answers none.
    // It goes on again before it is ended.
    void stopBus();

private:
    bool serviceRegistered(bool expected);

    QTemporaryDir directory;
    QProcess bus;
    QProcess upower;
    QString address;
    QString error;
    bool busStopped = false;
};
