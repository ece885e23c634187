// KWin's protocols for tools, spoken for a test: KWin offers fake input only to a program of
// its own user whose executable it can read, which a test running as root is not. Runs as the
// compositor's user for the session's whole life, one fake keyboard and pointer that stay, as
// a user's do, and answers each command on standard input with one line:
//   outputs                    ok NAME X Y WIDTH HEIGHT ... (those switched on, as laid out)
//   enable NAME 0|1            ok, or failed
//   position NAME X Y ...      ok, or failed (outputs moved together, as a swap needs)
//   transform NAME TRANSFORM   ok, or failed (a transform of wl_output)
//   key CODE                   ok (a Linux input code, pressed and released)
//   pointer X Y                ok (to a point of the layout)
//   click                      ok (the left button, pressed and released)
// It says "ready" once connected, or one line of what is missing, and ends with its input.
#include "fake-input-client-protocol.h"
#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <algorithm>
#include <iostream>
#include <linux/input-event-codes.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <wayland-client.h>

namespace {

// What one output device says of itself; its current mode is one of the modes it listed.
struct OutputDevice {
    kde_output_device_v2 *device = nullptr;
    QString name;
    QPoint topLeft;
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    double scale = 1.0;
    bool enabled = false;
    kde_output_device_mode_v2 *currentMode = nullptr;
    QMap<kde_output_device_mode_v2 *, QSize> modes;

    QRect rect() const
    {
        QSize size = modes.value(currentMode);
        // Transforms 1, 3, 5 and 7 turn the output by a quarter.
        if (transform % 2)
            size.transpose();
        return QRect(topLeft, size / scale);
    }
};

// An answer to one configuration.
enum class Answer { None, Applied, Failed };

struct Protocols {
    org_kde_kwin_fake_input *fakeInput = nullptr;
    kde_output_management_v2 *management = nullptr;
    std::vector<std::unique_ptr<OutputDevice>> devices;
};

void onModeSize(void *data, kde_output_device_mode_v2 *mode, int32_t width, int32_t height)
{
    static_cast<OutputDevice *>(data)->modes.insert(mode, QSize(width, height));
}
void onModeRefresh(void *, kde_output_device_mode_v2 *, int32_t) {}
void onModePreferred(void *, kde_output_device_mode_v2 *) {}
void onModeRemoved(void *data, kde_output_device_mode_v2 *mode)
{
    static_cast<OutputDevice *>(data)->modes.remove(mode);
    kde_output_device_mode_v2_destroy(mode);
}
const kde_output_device_mode_v2_listener modeListener{onModeSize, onModeRefresh, onModePreferred,
                                                      onModeRemoved};

OutputDevice &deviceOf(void *data)
{
    return *static_cast<OutputDevice *>(data);
}

void onGeometry(void *data, kde_output_device_v2 *, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                const char *, const char *, int32_t transform)
{
    deviceOf(data).topLeft = QPoint(x, y);
    deviceOf(data).transform = transform;
}
void onCurrentMode(void *data, kde_output_device_v2 *, kde_output_device_mode_v2 *mode)
{
    deviceOf(data).currentMode = mode;
}
void onMode(void *data, kde_output_device_v2 *, kde_output_device_mode_v2 *mode)
{
    kde_output_device_mode_v2_add_listener(mode, &modeListener, data);
}
void onDone(void *, kde_output_device_v2 *) {}
void onScale(void *data, kde_output_device_v2 *, wl_fixed_t factor)
{
    deviceOf(data).scale = wl_fixed_to_double(factor);
}
void onText(void *, kde_output_device_v2 *, const char *) {}
void onEnabled(void *data, kde_output_device_v2 *, int32_t enabled)
{
    deviceOf(data).enabled = enabled != 0;
}
void onFlags(void *, kde_output_device_v2 *, uint32_t) {}
void onName(void *data, kde_output_device_v2 *, const char *name)
{
    deviceOf(data).name = QString::fromUtf8(name);
}
const kde_output_device_v2_listener deviceListener{
    onGeometry, onCurrentMode, onMode,  onDone,  onScale, onText,  onEnabled, onText,
    onText,     onText,        onFlags, onFlags, onFlags, onFlags, onName};

void onGlobal(void *data, wl_registry *registry, uint32_t id, const char *interface,
              uint32_t version)
{
    auto &protocols = *static_cast<Protocols *>(data);
    const QByteArray name(interface);
    if (name == org_kde_kwin_fake_input_interface.name) {
        protocols.fakeInput = static_cast<org_kde_kwin_fake_input *>(wl_registry_bind(
            registry, id, &org_kde_kwin_fake_input_interface, std::min(version, 4u)));
    } else if (name == kde_output_management_v2_interface.name) {
        protocols.management = static_cast<kde_output_management_v2 *>(
            wl_registry_bind(registry, id, &kde_output_management_v2_interface, 1));
    } else if (name == kde_output_device_v2_interface.name && version >= 2) {
        // Version 2 tells the output's name.
        auto device = std::make_unique<OutputDevice>();
        device->device = static_cast<kde_output_device_v2 *>(
            wl_registry_bind(registry, id, &kde_output_device_v2_interface, 2));
        kde_output_device_v2_add_listener(device->device, &deviceListener, device.get());
        protocols.devices.push_back(std::move(device));
    }
}
void onGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

void onApplied(void *data, kde_output_configuration_v2 *)
{
    *static_cast<Answer *>(data) = Answer::Applied;
}
void onFailed(void *data, kde_output_configuration_v2 *)
{
    *static_cast<Answer *>(data) = Answer::Failed;
}
const kde_output_configuration_v2_listener configurationListener{onApplied, onFailed};

wl_display *display = nullptr;

bool sync()
{
    return wl_display_roundtrip(display) >= 0;
}

kde_output_device_v2 *deviceNamed(const Protocols &protocols, const std::string &name)
{
    const auto device = std::find_if(protocols.devices.begin(), protocols.devices.end(),
                                     [&name](const std::unique_ptr<OutputDevice> &candidate) {
                                         return candidate->name == QString::fromStdString(name);
                                     });
    return device == protocols.devices.end() ? nullptr : (*device)->device;
}

// Applies one configuration, in which change makes its changes (false where it finds an
// output missing), and waits for the compositor's answer.
template <typename Change> bool configure(Protocols &protocols, Change change)
{
    Answer answer = Answer::None;
    kde_output_configuration_v2 *configuration =
        kde_output_management_v2_create_configuration(protocols.management);
    kde_output_configuration_v2_add_listener(configuration, &configurationListener, &answer);
    if (!change(configuration)) {
        kde_output_configuration_v2_destroy(configuration);
        return false;
    }
    kde_output_configuration_v2_apply(configuration);
    while (answer == Answer::None && wl_display_dispatch(display) >= 0) {
    }
    kde_output_configuration_v2_destroy(configuration);
    return answer == Answer::Applied && sync();
}

// One output's change, in a configuration of its own.
template <typename Change>
bool configureOutput(Protocols &protocols, const std::string &name, Change change)
{
    kde_output_device_v2 *device = deviceNamed(protocols, name);
    return device && configure(protocols, [device, &change](auto *configuration) {
               change(configuration, device);
               return true;
           });
}

std::string outputs(const Protocols &protocols)
{
    std::ostringstream line;
    line << "ok";
    for (const std::unique_ptr<OutputDevice> &device : protocols.devices) {
        const QRect rect = device->rect();
        if (device->enabled)
            line << ' ' << device->name.toStdString() << ' ' << rect.x() << ' ' << rect.y() << ' '
                 << rect.width() << ' ' << rect.height();
    }
    return line.str();
}

// One command's answer.
std::string answer(Protocols &protocols, const std::string &commandLine)
{
    std::istringstream command(commandLine);
    std::string verb;
    std::string name;
    command >> verb;
    if (verb == "outputs")
        return outputs(protocols);
    bool done = false;
    if (verb == "enable") {
        int enabled = 0;
        command >> name >> enabled;
        done = configureOutput(protocols, name, [enabled](auto *configuration, auto *device) {
            kde_output_configuration_v2_enable(configuration, device, enabled);
        });
    } else if (verb == "position") {
        done = configure(protocols, [&protocols, &command](auto *configuration) {
            int x = 0;
            int y = 0;
            std::string name;
            bool found = true;
            while (command >> name >> x >> y) {
                kde_output_device_v2 *device = deviceNamed(protocols, name);
                if (device)
                    kde_output_configuration_v2_position(configuration, device, x, y);
                found = found && device;
            }
            return found;
        });
    } else if (verb == "transform") {
        int transform = 0;
        command >> name >> transform;
        done = configureOutput(protocols, name, [transform](auto *configuration, auto *device) {
            kde_output_configuration_v2_transform(configuration, device, transform);
        });
    } else if (verb == "key") {
        uint32_t code = 0;
        command >> code;
        for (const uint32_t state : {WL_KEYBOARD_KEY_STATE_PRESSED, WL_KEYBOARD_KEY_STATE_RELEASED})
            org_kde_kwin_fake_input_keyboard_key(protocols.fakeInput, code, state);
        done = sync();
    } else if (verb == "pointer") {
        int x = 0;
        int y = 0;
        command >> x >> y;
        org_kde_kwin_fake_input_pointer_motion_absolute(protocols.fakeInput, wl_fixed_from_int(x),
                                                        wl_fixed_from_int(y));
        done = sync();
    } else if (verb == "click") {
        for (const uint32_t state :
             {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED})
            org_kde_kwin_fake_input_button(protocols.fakeInput, BTN_LEFT, state);
        done = sync();
    }
    return done ? "ok" : "failed";
}

} // namespace

int main()
{
    display = wl_display_connect(nullptr);
    if (!display) {
        std::cout << "cannot connect to the compositor" << std::endl;
        return 1;
    }
    Protocols protocols;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &protocols);
    // The globals, then what each output device says of itself, then its modes' sizes.
    for (int round = 0; round < 3; ++round)
        sync();
    if (!protocols.fakeInput || !protocols.management || protocols.devices.empty()) {
        std::cout << "the compositor offers no fake input or output management to this program"
                  << std::endl;
        return 1;
    }
    // KWin takes input from a tool only once it has said who it is.
    org_kde_kwin_fake_input_authenticate(protocols.fakeInput, "Skyvane tests",
                                         "input as a user gives it");
    sync();
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        // What the compositor said since: outputs that came, went or changed.
        sync();
        std::cout << answer(protocols, line) << std::endl;
    }
    wl_display_disconnect(display);
    return 0;
}
