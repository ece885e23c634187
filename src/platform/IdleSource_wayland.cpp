// The Wayland compositor's own account of input, on a connection of the watch's own (IdleNotice):
// its idle protocol says when the seat has been idle for a while and when input comes again, and
// leaves out the time that the compositor's idle inhibitors (a full-screen video, a window told
// to keep the screen on) hold the session.
#include "DesktopBlanking.h"
#include "HeldIdle.h"
#include "IdleNotice.h"
#include "IdleSources_linux.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

class WaylandIdleSource : public IdleSource {
public:
    // Asks what the compositor offers; found is called once with this source (or nullptr, and
    // the source deleted) from the event loop.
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
        auto *source = new WaylandIdleSource;
        source->notice =
            std::make_unique<IdleNotice>([source, found = std::move(found)](bool offered) {
                std::unique_ptr<IdleSource> listed(source);
                found(offered ? std::move(listed) : nullptr);
            });
    }

    void watch(int seconds, std::function<void()> idle, std::function<void()> active) override
    {
        // KDE Plasma also keeps the inhibitors of org.freedesktop.ScreenSaver, which its
        // compositor does not apply to this protocol.
        held = std::make_unique<HeldIdle>(seconds, std::move(idle), std::move(active), nullptr);
        notice->watch(
            unsigned(seconds) * 1000, [this] { held->sessionIdle(); },
            [this] { held->sessionActive(); },
            [] {
                std::fprintf(stderr, "Skyvane: the Wayland compositor went away\n");
                QCoreApplication::exit(1);
            });
        DesktopBlanking::sayIfSooner(seconds);
    }

private:
    std::unique_ptr<IdleNotice> notice;
    std::unique_ptr<HeldIdle> held;
};

} // namespace

void IdleSources::wayland(IdleSource::Found found)
{
    WaylandIdleSource::probe(std::move(found));
}
