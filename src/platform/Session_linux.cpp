// Which window system the program's windows live in: X11 or Wayland, chosen when the run
// starts. Before the toolkit starts, the compositor or the X server is asked on a connection
// of its own, closed again at once: the toolkit makes its own afterwards.
#include "WindowSystem.h"

#include <LayerShellQt/Window>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace WindowSystem {

namespace {

// Set once, before the toolkit starts, and only read afterwards.
bool overlayChosen = false;

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

bool startsWith(const std::string &text, const char *start)
{
    return text.compare(0, std::strlen(start), start) == 0;
}

struct Compositor {
    bool reached = false;
    bool offersLayerShell = false;
};

// Where the Wayland library looks for the compositor: the socket WAYLAND_DISPLAY names, a
// path or a name in the user's runtime directory, else that directory's "wayland-0".
struct CompositorSocket {
    std::string name;
    // Why the library could not look there: it would say so itself on standard error.
    std::string unreachable;
};

CompositorSocket compositorSocket()
{
    const std::string named = environment("WAYLAND_DISPLAY");
    CompositorSocket socket{named.empty() ? "wayland-0" : named, {}};
    if (startsWith(socket.name, "/"))
        return socket;
    const std::string runtimeDirectory = environment("XDG_RUNTIME_DIR");
    if (runtimeDirectory.empty())
        socket.unreachable = "XDG_RUNTIME_DIR is not set";
    else if (!startsWith(runtimeDirectory, "/"))
        socket.unreachable = "XDG_RUNTIME_DIR is no absolute path: \"" + runtimeDirectory + "\"";
    else
        socket.name = runtimeDirectory + "/" + socket.name;
    return socket;
}

bool isSocket(const std::string &path)
{
    struct stat file = {};
    return stat(path.c_str(), &file) == 0 && S_ISSOCK(file.st_mode);
}

// Whether the run is meant for a Wayland compositor: the platform chosen by hand, else a
// compositor named, or one at the default place where no X display is named either (a
// Wayland session that names neither, as some login managers start them).
bool waylandMeant(const std::string &platform, const CompositorSocket &socket)
{
    if (!platform.empty())
        return startsWith(platform, "wayland");
    if (!environment("WAYLAND_DISPLAY").empty())
        return true;
    return environment("DISPLAY").empty() && socket.unreachable.empty() && isSocket(socket.name);
}

// The compositor of WAYLAND_DISPLAY, if one answers, and whether it offers the layer shell
// (wlroots compositors and KDE Plasma do; GNOME and weston do not).
Compositor askCompositor()
{
    Compositor compositor;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return compositor;
    compositor.reached = true;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
                static_cast<Compositor *>(data)->offersLayerShell = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &compositor);
    // One round trip brings every global the compositor has.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return compositor;
}

// The toolkit makes layer surfaces through a plugin of its own (Debian: layer-shell-qt).
bool layerShellPluginInstalled()
{
    const QDir plugins(QLibraryInfo::location(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/wayland-shell-integration"));
    return !plugins.entryList({QStringLiteral("*layer-shell*")}, QDir::Files).isEmpty();
}

// The hosts of a preview pass an X window, and no Wayland surface can live inside another
// program's window: a preview is an X window, through Xwayland in a Wayland session.
SessionChoice choosePreviewSession(const std::string &platform)
{
    // Another platform chosen by hand says itself what it cannot do.
    if (!platform.empty() && platform != "xcb" && !startsWith(platform, "wayland"))
        return {};
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    const bool reached = xcb_connection_has_error(x) == 0;
    xcb_disconnect(x);
    if (reached)
        return {};
    const std::string display = environment("DISPLAY");
    return {false, "the preview lives in a window of an X display, and " +
                       (display.empty() ? std::string("no X display is set (DISPLAY)")
                                        : "the X display " + display + " cannot be opened")};
}

// Where a run meant for a Wayland compositor goes: there, when it answers. The same for the
// saver and the settings, so that both find the compositor of a session that names only
// its socket. reached says whether it did; a choice is returned where the run cannot go on
// as the toolkit would take it by itself.
std::optional<SessionChoice> reachCompositor(const std::string &platform, Compositor *compositor)
{
    const CompositorSocket socket = compositorSocket();
    if (!waylandMeant(platform, socket))
        return std::nullopt;
    if (!socket.unreachable.empty()) {
        // The toolkit would try the compositor all the same and have the library say why it
        // cannot, before its own words: one line of the program's own instead.
        const std::string display = environment("DISPLAY");
        const std::string where = "the Wayland compositor " + socket.name + " cannot be reached (" +
                                  socket.unreachable + ")";
        if (display.empty() || (!platform.empty() && platform.find("xcb") == std::string::npos))
            return SessionChoice{false, "cannot show any window: " + where};
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return SessionChoice{true, where + ": the windows show on the X display " + display};
    }
    *compositor = askCompositor();
    // Without an answer the toolkit goes its own way: to X11 where it was not told, or to
    // its own message that it cannot reach the compositor.
    if (!compositor->reached)
        return std::nullopt;
    // Without the toolkit's Wayland plugin, X11 through Xwayland is still a picture.
    if (platform.empty())
        setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
    return std::nullopt;
}

// The saver in a Wayland session goes there itself: through Xwayland it would be an X
// window, under which the compositor may stack its own and other programs' windows.
SessionChoice chooseSaverSession(const std::string &platform)
{
    Compositor compositor;
    if (const std::optional<SessionChoice> choice = reachCompositor(platform, &compositor))
        return *choice;
    if (!compositor.reached)
        return {};
    if (compositor.offersLayerShell && layerShellPluginInstalled()) {
        // For every window of the process: only the saver's windows may be made here.
        setenv("QT_WAYLAND_SHELL_INTEGRATION", "layer-shell", 1);
        overlayChosen = true;
        return {};
    }
    const std::string missing = compositor.offersLayerShell
                                    ? "the toolkit's layer-shell plugin is not installed"
                                    : "this compositor offers no layer shell";
    return {true, missing + ": the saver shows in full-screen windows, and other full-screen "
                            "windows may show above them"};
}

} // namespace

// Where no session bus is named, the message bus library starts one at the first window
// shown, for the toolkit's accessibility bridge: a launcher and a bus daemon that outlive the
// program, while the input thread waits for them before the first picture, and for ever
// where the display goes meanwhile. A bus the session runs is used as it comes: named, or at
// its place in the user's runtime directory, where the library looks itself. Otherwise the
// address names no transport, and asking for the bus fails at once.
void useOnlyARunningSessionBus()
{
    if (!environment("DBUS_SESSION_BUS_ADDRESS").empty())
        return;
    const std::string runtimeDirectory = environment("XDG_RUNTIME_DIR");
    struct stat bus = {};
    if (!runtimeDirectory.empty() && stat((runtimeDirectory + "/bus").c_str(), &bus) == 0 &&
        S_ISSOCK(bus.st_mode) && bus.st_uid == getuid())
        return;
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

SessionChoice chooseSession(Purpose purpose)
{
    useOnlyARunningSessionBus();
    const std::string platform = environment("QT_QPA_PLATFORM");
    switch (purpose) {
    case Purpose::Preview:
        return choosePreviewSession(platform);
    case Purpose::Saver:
        return chooseSaverSession(platform);
    case Purpose::Settings:
        break;
    }
    // An ordinary window: where the toolkit puts it by itself, but in the compositor that
    // the saver would find, also where the session names only that.
    Compositor compositor;
    return reachCompositor(platform, &compositor).value_or(SessionChoice{});
}

Session session()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return Session::X11;
    return overlayChosen ? Session::WaylandOverlay : Session::WaylandFullScreen;
}

namespace {

// One of the program's own windows by its handle; none for a handle that names none.
QWindow *ownWindow(Handle window)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), [window](QWindow *candidate) {
        return candidate->handle() && candidate->winId() == window;
    });
    return found == windows.end() ? nullptr : *found;
}

} // namespace

void claimKeyboard(Handle window)
{
    // Said again, the request goes with the window's next frame, and the compositor hands
    // out its keyboard anew.
    if (QWindow *shown = ownWindow(window))
        LayerShellQt::Window::get(shown)->setKeyboardInteractivity(
            LayerShellQt::Window::KeyboardInteractivityExclusive);
}

void makeOverlay(Handle window)
{
    QWindow *shown = ownWindow(window);
    if (!shown)
        return;
    LayerShellQt::Window *layer = LayerShellQt::Window::get(shown);
    layer->setLayer(LayerShellQt::Window::LayerOverlay);
    layer->setAnchors(LayerShellQt::Window::Anchors(
        LayerShellQt::Window::AnchorTop | LayerShellQt::Window::AnchorBottom |
        LayerShellQt::Window::AnchorLeft | LayerShellQt::Window::AnchorRight));
    // -1: over panels too, not beside them.
    layer->setExclusiveZone(-1);
    layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityExclusive);
    layer->setDesiredOutput(shown->screen());
    layer->setScope(QStringLiteral("skyvane"));
}

} // namespace WindowSystem
