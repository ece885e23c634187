// Whether anyone could see one of the program's windows, as the private connection's events
// tell it: the window and every window it lies in mapped (a preview's host belongs to
// another program), and the window not wholly covered. Heard on the private connection:
// listening on the toolkit's would change the event mask the toolkit keeps for its own
// windows, and the events come to the connection's own thread, not to the one that reads
// input. The connection's thread tells every change it hears of as it comes, also the
// destruction and the new size of windows that others ask about.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace WindowSystem {

namespace {

// A window and the windows it lies in, up to the root's child, as last asked.
struct Ancestry {
    std::vector<xcb_window_t> chain;
    // How often the windows of the chain had been moved to another parent when it was asked.
    unsigned reparents = 0;
};

unsigned reparentsOf(const std::vector<xcb_window_t> &chain)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    return std::accumulate(chain.begin(), chain.end(), 0u, [&](unsigned sum, xcb_window_t at) {
        return sum + connection.heard(at).reparents;
    });
}

// Listens to the window's cover and to the mapping of it and every window it lies in, then
// asks once what the events will tell from now on.
Ancestry ask(xcb_window_t window)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    xcb_connection_t *const x = connection.get();
    Ancestry ancestry;
    for (xcb_window_t at = window; x && at != XCB_WINDOW_NONE;) {
        ancestry.chain.push_back(at);
        connection.listen(at, XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                  (at == window ? XCB_EVENT_MASK_VISIBILITY_CHANGE : 0));
        // Counted before the parent is asked: a move after it is heard, and asked anew.
        ancestry.reparents += connection.heard(at).reparents;
        const auto attributes = windowAttributes(at);
        const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        connection.amend(at, [mapped](PrivateXConnection::Heard &heard) {
            if (!heard.mappingHeard)
                heard.mapped = mapped;
        });
        const auto tree = connection.took(xcb_query_tree_reply(x, xcb_query_tree(x, at), nullptr));
        if (!tree || tree->parent == tree->root)
            break;
        at = tree->parent;
    }
    return ancestry;
}

} // namespace

bool isShown(Handle window)
{
    // The program's windows are X windows only on the toolkit's X11 platform; on any other
    // (e.g. Wayland, or off screen) this cannot tell, and no frame is held back.
    if (!QX11Info::isPlatformX11() || !mayNameWindow(window))
        return true;
    // Asked on the GUI thread only.
    static std::unordered_map<xcb_window_t, Ancestry> asked;
    Ancestry &ancestry = asked[xcb_window_t(window)];
    // A window moved into another parent lies in other windows from then on.
    if (ancestry.chain.empty() || reparentsOf(ancestry.chain) != ancestry.reparents)
        ancestry = ask(xcb_window_t(window));
    PrivateXConnection &connection = PrivateXConnection::instance();
    for (const xcb_window_t at : ancestry.chain) {
        const PrivateXConnection::Heard heard = connection.heard(at);
        if (!heard.mapped || heard.destroyed)
            return false;
    }
    // The server tells only of changes to what is covered: until one comes, the window
    // counts as seen.
    return !connection.heard(xcb_window_t(window)).fullyObscured;
}

bool coverIsTold()
{
    // The visibility events tell it, and isShown answers for it.
    return true;
}

bool isCovered(Handle)
{
    return false;
}

int watch(unsigned changes, std::function<void()> changed)
{
    if (!QX11Info::isPlatformX11())
        return 0;
    unsigned heard = 0;
    if (changes & SeenChanged)
        heard |= PrivateXConnection::Seen;
    if (changes & WindowGone)
        heard |= PrivateXConnection::Destroyed;
    if (changes & HostResized)
        heard |= PrivateXConnection::Resized;
    return PrivateXConnection::instance().watch(heard, std::move(changed));
}

void unwatch(int watch)
{
    PrivateXConnection::instance().unwatch(watch);
}

} // namespace WindowSystem
