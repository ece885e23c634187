// UPower's OnBattery on the system bus, followed with the message bus library on a thread of
// its own, which alone reads the connection. A bus daemon that is stopped or hung takes the
// connection and never answers: only that thread waits then. The toolkit's own bus module
// is not used: it makes every connection of the process on one shared thread, so a system
// bus that does not answer would hold up the session bus that the toolkit's accessibility
// bridge asks for on the GUI thread at the first window.
#include "PowerSource.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char service[] = "org.freedesktop.UPower";
const char path[] = "/org/freedesktop/UPower";
const char propertiesInterface[] = "org.freedesktop.DBus.Properties";
const char onBatteryProperty[] = "OnBattery";
const char busService[] = "org.freedesktop.DBus";
// Where the system bus is when DBUS_SYSTEM_BUS_ADDRESS names none.
const char systemBusAddress[] = "unix:path=/var/run/dbus/system_bus_socket";

// What UPower says, and when it comes or goes (a restart, an update, a start after the
// program's); the bus itself matches a well-known sender to its owner of the moment.
const char propertiesRule[] = "type='signal',sender='org.freedesktop.UPower',"
                              "path='/org/freedesktop/UPower',"
                              "interface='org.freedesktop.DBus.Properties',"
                              "member='PropertiesChanged'";
const char ownerRule[] = "type='signal',sender='org.freedesktop.DBus',"
                         "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                         "arg0='org.freedesktop.UPower'";

// The way from the bus thread to the GUI thread, shared by both: the thread outlives the
// application where the bus never answers, and then finds no receiver any more.
struct Delivery {
    std::mutex lock;
    QObject *receiver = nullptr;
    std::function<void(bool)> changed;
    bool known = false;
    bool lastReported = false;
};

// Lives on the GUI thread as long as the application, and cuts the way when it goes.
class DeliveryEnd : public QObject {
public:
    explicit DeliveryEnd(std::shared_ptr<Delivery> delivery)
        : QObject(QCoreApplication::instance()), delivery(std::move(delivery))
    {
        const std::lock_guard<std::mutex> lock(this->delivery->lock);
        this->delivery->receiver = this;
    }
    ~DeliveryEnd() override
    {
        const std::lock_guard<std::mutex> lock(delivery->lock);
        delivery->receiver = nullptr;
    }

private:
    const std::shared_ptr<Delivery> delivery;
};

void report(const std::shared_ptr<Delivery> &delivery, bool onBattery)
{
    const std::lock_guard<std::mutex> lock(delivery->lock);
    if (!delivery->receiver || (delivery->known && onBattery == delivery->lastReported))
        return;
    delivery->known = true;
    delivery->lastReported = onBattery;
    QMetaObject::invokeMethod(
        delivery->receiver,
        [delivery, onBattery] {
            if (delivery->receiver)
                delivery->changed(onBattery);
        },
        Qt::QueuedConnection);
}

// A variant's boolean; false for any other content.
bool booleanIn(DBusMessageIter *variant)
{
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT)
        return false;
    DBusMessageIter content;
    dbus_message_iter_recurse(variant, &content);
    if (dbus_message_iter_get_arg_type(&content) != DBUS_TYPE_BOOLEAN)
        return false;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&content, &value);
    return value;
}

// The bus thread's side: one private connection, its messages read by this thread alone.
class UPowerWatch {
public:
    explicit UPowerWatch(std::shared_ptr<Delivery> delivery) : delivery(std::move(delivery)) {}

    void follow()
    {
        // Opened without the library's own way to the system bus, which waits for the bus's
        // answer under a lock of the library's for every bus of the process: the toolkit's
        // session bus would wait behind it.
        DBusError error;
        dbus_error_init(&error);
        const char *named = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        bus = dbus_connection_open_private(named && *named ? named : systemBusAddress, &error);
        dbus_error_free(&error);
        // No system bus: mains power, as the state starts.
        if (!bus)
            return;
        // The library would end the process when the bus goes.
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        dbus_connection_add_filter(bus, &UPowerWatch::filter, this, nullptr);
        // Every message is sent without waiting for an answer: the bus takes the greeting
        // first, and its answers come in the loop.
        send(
            dbus_message_new_method_call(busService, "/org/freedesktop/DBus", busService, "Hello"));
        dbus_bus_add_match(bus, propertiesRule, nullptr);
        dbus_bus_add_match(bus, ownerRule, nullptr);
        ask();
        while (dbus_connection_read_write_dispatch(bus, -1)) {
        }
        // The bus went: no one tells of the power source any more.
        report(delivery, false);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }

private:
    void ask()
    {
        DBusMessage *get = dbus_message_new_method_call(service, path, propertiesInterface, "Get");
        if (!get)
            return;
        const char *interface = service;
        const char *property = onBatteryProperty;
        dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
        // A machine without UPower runs on mains: the saver starts no service for this.
        dbus_message_set_auto_start(get, FALSE);
        askedSerial = send(get);
    }

    // Sends message and lets it go; its serial, to know the answer by.
    dbus_uint32_t send(DBusMessage *message)
    {
        dbus_uint32_t serial = 0;
        if (!message)
            return serial;
        dbus_connection_send(bus, message, &serial);
        dbus_message_unref(message);
        return serial;
    }

    static DBusHandlerResult filter(DBusConnection *, DBusMessage *message, void *watch)
    {
        static_cast<UPowerWatch *>(watch)->heard(message);
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    void heard(DBusMessage *message)
    {
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
            dbus_message_get_reply_serial(message) == askedSerial) {
            DBusMessageIter answer;
            if (dbus_message_iter_init(message, &answer))
                report(delivery, booleanIn(&answer));
        } else if (dbus_message_is_signal(message, busService, "NameOwnerChanged")) {
            ownerChanged(message);
        } else if (dbus_message_is_signal(message, propertiesInterface, "PropertiesChanged")) {
            propertiesChanged(message);
        }
    }

    void ownerChanged(DBusMessage *message)
    {
        const char *name = nullptr;
        const char *oldOwner = nullptr;
        const char *newOwner = nullptr;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                   &oldOwner, DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) ||
            std::strcmp(name, service) != 0)
            return;
        // Gone: mains power until it is back, which it tells by nothing but being back.
        if (*newOwner == '\0')
            report(delivery, false);
        else
            ask();
    }

    // (interface, {property: value}, [invalidated property]).
    void propertiesChanged(DBusMessage *message)
    {
        DBusMessageIter arguments;
        const char *interface = nullptr;
        if (!dbus_message_iter_init(message, &arguments) ||
            dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING)
            return;
        dbus_message_iter_get_basic(&arguments, &interface);
        if (std::strcmp(interface, service) != 0 || !dbus_message_iter_next(&arguments) ||
            dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY)
            return;
        DBusMessageIter entries;
        dbus_message_iter_recurse(&arguments, &entries);
        for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
             dbus_message_iter_next(&entries)) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&entries, &entry);
            const char *property = nullptr;
            dbus_message_iter_get_basic(&entry, &property);
            if (std::strcmp(property, onBatteryProperty) == 0 && dbus_message_iter_next(&entry)) {
                report(delivery, booleanIn(&entry));
                return;
            }
        }
        if (!dbus_message_iter_next(&arguments) ||
            dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY)
            return;
        DBusMessageIter invalidated;
        dbus_message_iter_recurse(&arguments, &invalidated);
        for (; dbus_message_iter_get_arg_type(&invalidated) == DBUS_TYPE_STRING;
             dbus_message_iter_next(&invalidated)) {
            const char *property = nullptr;
            dbus_message_iter_get_basic(&invalidated, &property);
            if (std::strcmp(property, onBatteryProperty) == 0) {
                ask();
                return;
            }
        }
    }

    const std::shared_ptr<Delivery> delivery;
    DBusConnection *bus = nullptr;
    dbus_uint32_t askedSerial = 0;
};

} // namespace

void PowerSource::watch(std::function<void(bool onBattery)> changed)
{
    auto delivery = std::make_shared<Delivery>();
    delivery->changed = std::move(changed);
    new DeliveryEnd(delivery);
    // Never joined: where the bus does not answer it waits for as long as the process lives,
    // and the process's end takes it. It touches nothing but its connection and delivery.
    std::thread([delivery] { UPowerWatch(delivery).follow(); }).detach();
}
