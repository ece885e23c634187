// The Wayland compositor's own account of input, on a connection of the watch's own: its idle
// protocol (the standard one, else KDE's older one) says when the seat has been idle for a
// while and when input comes again, and leaves out the time that the compositor's idle
// inhibitors (a full-screen video, a window told to keep the screen on) hold the session.
#include "DesktopBlanking.h"
#include "HeldIdle.h"
#include "IdleSources_linux.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <wayland-client.h>

namespace {

// What the compositor is given to list what it offers, before it is passed over.
constexpr int compositorAnswerMs = 2000;

class WaylandIdleSource : public IdleSource {
public:
    // Connects and asks what the compositor offers; found is called once with this source
    // (or nullptr, and the source deleted) from the event loop.
    static void probe(IdleSource::Found found)
    {
        // Only a session that names its compositor: libwayland would guess one, and say on
        // standard error why it cannot where the runtime directory is not set.
        const QByteArray name = qgetenv("WAYLAND_DISPLAY");
        if (name.isEmpty() ||
            (!name.startsWith('/') && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))) {
            found(nullptr);
            return;
        }
        wl_display *display = wl_display_connect(nullptr);
        if (!display) {
            found(nullptr);
            return;
        }
        auto *source = new WaylandIdleSource(display);
        source->probeFound = std::move(found);
    }

    ~WaylandIdleSource() override
    {
        reader.reset();
        if (extNotification)
            ext_idle_notification_v1_destroy(extNotification);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        if (extNotifier)
            ext_idle_notifier_v1_destroy(extNotifier);
        if (kdeIdle)
            org_kde_kwin_idle_destroy(kdeIdle);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        wl_display_disconnect(display);
    }

    void watch(int seconds, std::function<void()> idle, std::function<void()> active) override
    {
        // KDE Plasma also keeps the inhibitors of org.freedesktop.ScreenSaver, which its
        // compositor does not apply to this protocol.
        held = std::make_unique<HeldIdle>(seconds, std::move(idle), std::move(active), nullptr);
        const uint32_t timeoutMs = uint32_t(seconds) * 1000;
        if (extNotifier) {
            static const ext_idle_notification_v1_listener listener = {
                [](void *data, ext_idle_notification_v1 *) {
                    static_cast<WaylandIdleSource *>(data)->held->sessionIdle();
                },
                [](void *data, ext_idle_notification_v1 *) {
                    static_cast<WaylandIdleSource *>(data)->held->sessionActive();
                }};
            extNotification =
                ext_idle_notifier_v1_get_idle_notification(extNotifier, timeoutMs, seat);
            ext_idle_notification_v1_add_listener(extNotification, &listener, this);
        } else {
            static const org_kde_kwin_idle_timeout_listener listener = {
                [](void *data, org_kde_kwin_idle_timeout *) {
                    static_cast<WaylandIdleSource *>(data)->held->sessionIdle();
                },
                [](void *data, org_kde_kwin_idle_timeout *) {
                    static_cast<WaylandIdleSource *>(data)->held->sessionActive();
                }};
            kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, timeoutMs);
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &listener, this);
        }
        wl_display_flush(display);
        DesktopBlanking::sayIfSooner(seconds);
    }

private:
    explicit WaylandIdleSource(wl_display *display) : display(display)
    {
        static const wl_registry_listener registryListener = {
            [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
                auto *source = static_cast<WaylandIdleSource *>(data);
                // The first seat: the one a desktop session has.
                if (!std::strcmp(interface, wl_seat_interface.name) && !source->seat)
                    source->seat = static_cast<wl_seat *>(
                        wl_registry_bind(registry, name, &wl_seat_interface, 1));
                else if (!std::strcmp(interface, ext_idle_notifier_v1_interface.name))
                    source->extNotifier = static_cast<ext_idle_notifier_v1 *>(
                        wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
                else if (!std::strcmp(interface, org_kde_kwin_idle_interface.name))
                    source->kdeIdle = static_cast<org_kde_kwin_idle *>(
                        wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
            },
            [](void *, wl_registry *, uint32_t) {}};
        static const wl_callback_listener listedListener = {
            [](void *data, wl_callback *callback, uint32_t) {
                wl_callback_destroy(callback);
                auto *source = static_cast<WaylandIdleSource *>(data);
                source->probed(source->seat && (source->extNotifier || source->kdeIdle));
            }};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        // The compositor answers this after it has listed all it offers.
        wl_callback_add_listener(wl_display_sync(display), &listedListener, this);
        wl_display_flush(display);
        reader =
            std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
        QObject::connect(reader.get(), &QSocketNotifier::activated, [this] { readEvents(); });
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [this] { probed(false); });
        deadline.start(compositorAnswerMs);
    }

    // Hands the source over once the compositor has listed what it offers, or has not done
    // so in time: from the event loop, as the call may come from within the source's own
    // event handling, and the source may go at once.
    void probed(bool offered)
    {
        if (!probeFound)
            return;
        deadline.stop();
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [this, found = std::move(probeFound), offered] {
                               std::unique_ptr<IdleSource> source(this);
                               found(offered ? std::move(source) : nullptr);
                           });
        probeFound = nullptr;
    }

    void readEvents()
    {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        if (wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0) {
            reader->setEnabled(false);
            if (probeFound) {
                probed(false);
                return;
            }
            std::fprintf(stderr, "Skyvane: the Wayland compositor went away\n");
            QCoreApplication::exit(1);
            return;
        }
        wl_display_flush(display);
    }

    wl_display *const display;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    ext_idle_notifier_v1 *extNotifier = nullptr;
    org_kde_kwin_idle *kdeIdle = nullptr;
    ext_idle_notification_v1 *extNotification = nullptr;
    org_kde_kwin_idle_timeout *kdeTimeout = nullptr;
    std::unique_ptr<QSocketNotifier> reader;
    QTimer deadline;
    // Set while the probe waits for the compositor's list.
    IdleSource::Found probeFound;
    std::unique_ptr<HeldIdle> held;
};

} // namespace

void IdleSources::wayland(IdleSource::Found found)
{
    WaylandIdleSource::probe(std::move(found));
}
