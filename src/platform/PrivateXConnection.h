#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <xcb/xcb.h>

// The program's own X connection beside the toolkit's, for questions about windows that may
// vanish at any moment (above all the host's, which belongs to another program): on a
// connection of our own a vanished window is an answer here, not an error on the toolkit's
// connection. The toolkit's connection serves only what must be made on it (the input grab).
//
// Requests and replies may come from any thread (xcb is thread-safe): the preview's host
// watch asks from a thread of its own. Events are read on the GUI thread only, and only by
// readEvents, which keeps what every listener on this connection needs: no question takes
// events meant for another.
class PrivateXConnection {
public:
    // The one of the process, connected on first use to the display of the environment.
    static PrivateXConnection &instance();

    PrivateXConnection(const PrivateXConnection &) = delete;
    PrivateXConnection &operator=(const PrivateXConnection &) = delete;

    // Null once the connection is lost: every question then has the answer "no window".
    xcb_connection_t *get() const;
    xcb_window_t rootWindow() const { return root; }

    // Adds events to what this connection hears of window; GUI thread only. The event masks
    // of one connection on one window replace each other, so they are kept together here.
    // True when it was not listening to all of them before.
    bool listen(xcb_window_t window, uint32_t events);

    // Takes every event that has arrived and keeps what it says; GUI thread only.
    void readEvents();
    // What the events said last about a window this connection listens to; the listener
    // fills in what it knows before any event came (e.g. the size when listening starts).
    struct Heard {
        bool fullyObscured = false;
        int width = 0;
        int height = 0;
        bool destroyed = false;
    };
    Heard &heard(xcb_window_t window) { return windows[window].heard; }

private:
    PrivateXConnection();
    ~PrivateXConnection();

    struct Listened {
        uint32_t events = 0;
        Heard heard;
    };

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::unordered_map<xcb_window_t, Listened> windows;
};

// xcb hands out replies and errors allocated with malloc.
template <typename Reply> using OwnedReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> OwnedReply<Reply> owned(Reply *reply)
{
    return OwnedReply<Reply>(reply, &std::free);
}

// X ids have 32 bits; 0 is no window.
bool mayNameWindow(std::uint64_t window);

// A window's attributes on the private connection. Attributes, unlike geometry, exist only
// for windows, not for pixmaps. Null for a handle that names no window.
OwnedReply<xcb_get_window_attributes_reply_t> windowAttributes(std::uint64_t window);
