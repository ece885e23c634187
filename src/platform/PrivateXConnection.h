#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <xcb/xcb.h>

// xcb hands out replies and errors allocated with malloc.
template <typename Reply> using OwnedReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> OwnedReply<Reply> owned(Reply *reply)
{
    return OwnedReply<Reply>(reply, &std::free);
}

// The program's own X connection beside the toolkit's, for questions about windows that may
// vanish at any moment (above all the host's, which belongs to another program): on a
// connection of our own a vanished window is an answer here, not an error on the toolkit's
// connection. The toolkit's connection serves only what must be made on it (the input grab).
//
// Requests and replies may come from any thread (xcb is thread-safe). Events are read by the
// connection's own thread, the only reader, which keeps what they say for every listener and then
// tells the watchers: no question takes events meant for another, and the thread that reads input
// never waits for the server to tell a change. While nothing changes, nothing wakes: the thread
// sleeps until the server sends an event, unless a check asks what no event tells.
class PrivateXConnection {
public:
    // The one of the process, connected on first use to the display of the environment.
    static PrivateXConnection &instance();

    PrivateXConnection(const PrivateXConnection &) = delete;
    PrivateXConnection &operator=(const PrivateXConnection &) = delete;

    // Null once the connection is lost: every question then has the answer "no window".
    xcb_connection_t *get() const;
    xcb_window_t rootWindow() const { return root; }

    // Adds events to what this connection hears of window. The event masks of one
    // connection on one window replace each other, so they are kept together here. True
    // when it was not listening to all of them before.
    bool listen(xcb_window_t window, uint32_t events);

    // What the events said last about a window this connection listens to. A listener that
    // asks the server what it needs once it listens keeps the answer only where no event has
    // told it already: the event is the newer of the two.
    struct Heard {
        bool fullyObscured = false;
        bool mapped = false;
        bool mappingHeard = false;
        int width = 0;
        int height = 0;
        bool sizeKnown = false;
        bool destroyed = false;
        // How often the window was moved into another parent.
        unsigned reparents = 0;
    };
    Heard heard(xcb_window_t window) const;
    void amend(xcb_window_t window, const std::function<void(Heard &)> &change);

    // What the events of one read changed, for the watchers that wait for it.
    enum Change : unsigned {
        // Whether a window is seen: its cover, its mapping or that of a window it lies in,
        // the display's power.
        Seen = 1,
        // A window listened to was destroyed.
        Destroyed = 2,
        // A window listened to changed its size.
        Resized = 4,
        All = Seen | Destroyed | Resized,
    };

    // changed is called on the connection's thread after events that made one of changes,
    // whenever a check says so (Seen), and once with everything as the connection is lost,
    // until unwatch(id); unwatch returns once no call of it runs any more.
    int watch(unsigned changes, std::function<void()> changed);
    void unwatch(int id);
    // From now on the connection's thread asks check a few times a second, for what the
    // server tells in no event; true from it tells the watchers of Seen.
    void checkOnThread(std::function<bool()> check);

    // Has the connection's thread look for events again. Any wait for the server on another
    // thread may read events off the socket, which then wake nothing: after a reply, or an
    // extension's first query, the thread that waited calls this (took() does it for replies).
    void wakeReader();
    template <typename Reply> OwnedReply<Reply> took(Reply *reply)
    {
        wakeReader();
        return owned(reply);
    }

private:
    PrivateXConnection();
    ~PrivateXConnection();

    struct Listened {
        uint32_t events = 0;
        Heard heard;
    };

    // The connection's thread: reads and checks until the connection ends or is lost.
    void follow();
    void readEvents();
    // What the event changed.
    unsigned keep(const xcb_generic_event_t *event);
    void tellWatchers(unsigned changes);

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    mutable std::mutex heardLock;
    std::unordered_map<xcb_window_t, Listened> windows;
    // Held while the watchers are called, so that one that goes is never called after.
    std::mutex watchersLock;
    struct Watcher {
        unsigned changes = 0;
        std::function<void()> changed;
    };
    std::map<int, Watcher> watchers;
    int lastWatch = 0;
    std::function<bool()> check;
    // Wakes the thread: to take a new check, events another thread's wait read, or to end.
    int wakeUp[2] = {-1, -1};
    std::atomic<bool> ending{false};
    std::thread reader;
};

// X ids have 32 bits; 0 is no window.
bool mayNameWindow(std::uint64_t window);

// A window's attributes on the private connection. Attributes, unlike geometry, exist only
// for windows, not for pixmaps. Null for a handle that names no window.
OwnedReply<xcb_get_window_attributes_reply_t> windowAttributes(std::uint64_t window);
