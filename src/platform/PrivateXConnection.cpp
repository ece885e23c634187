#include "PrivateXConnection.h"

#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <unistd.h>

namespace {
// How often the connection's thread asks a check that no event replaces: a few times a
// second. Without a check it waits for events alone.
constexpr int checkIntervalMs = 500;
constexpr int noTimeout = -1;
} // namespace

PrivateXConnection &PrivateXConnection::instance()
{
    // Lives until the process's statics go, after main has returned: every thread that asks
    // on it has been joined by then, and every watcher has gone.
    static PrivateXConnection privateConnection;
    return privateConnection;
}

PrivateXConnection::PrivateXConnection()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        root = screens.data->root;
    // Without the pipe the thread still reads; it only ends a little later.
    [[maybe_unused]] const int piped = pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK);
    reader = std::thread([this] { follow(); });
}

void PrivateXConnection::follow()
{
    pollfd waits[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wakeUp[0], POLLIN, 0}};
    while (!ending && get()) {
        std::function<bool()> checkNow;
        {
            const std::lock_guard<std::mutex> lock(watchersLock);
            checkNow = check;
        }
        if (checkNow && checkNow())
            tellWatchers(Seen);
        // After the check, whose wait for its reply may have read events.
        readEvents();
        poll(waits, 2, checkNow ? checkIntervalMs : noTimeout);
        char woken[16];
        while (read(wakeUp[0], woken, sizeof woken) > 0) {
        }
    }
    // Every answer is "no window" from now on: whatever a watcher waits for may have come.
    if (!ending)
        tellWatchers(All);
}

PrivateXConnection::~PrivateXConnection()
{
    if (reader.joinable()) {
        ending = true;
        [[maybe_unused]] const ssize_t written = write(wakeUp[1], "", 1);
        reader.join();
    }
    for (const int end : wakeUp)
        if (end >= 0)
            close(end);
    xcb_disconnect(connection);
}

xcb_connection_t *PrivateXConnection::get() const
{
    return xcb_connection_has_error(connection) ? nullptr : connection;
}

bool PrivateXConnection::listen(xcb_window_t window, uint32_t events)
{
    const std::lock_guard<std::mutex> lock(heardLock);
    Listened &listened = windows[window];
    if ((listened.events & events) == events || !get())
        return false;
    listened.events |= events;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &listened.events);
    // Sending may read too, where the socket is busy.
    xcb_flush(connection);
    wakeReader();
    return true;
}

PrivateXConnection::Heard PrivateXConnection::heard(xcb_window_t window) const
{
    const std::lock_guard<std::mutex> lock(heardLock);
    const auto found = windows.find(window);
    return found == windows.end() ? Heard() : found->second.heard;
}

void PrivateXConnection::amend(xcb_window_t window, const std::function<void(Heard &)> &change)
{
    const std::lock_guard<std::mutex> lock(heardLock);
    change(windows[window].heard);
}

int PrivateXConnection::watch(unsigned changes, std::function<void()> changed)
{
    const std::lock_guard<std::mutex> lock(watchersLock);
    watchers.emplace(++lastWatch, Watcher{changes, std::move(changed)});
    return lastWatch;
}

void PrivateXConnection::unwatch(int id)
{
    const std::lock_guard<std::mutex> lock(watchersLock);
    watchers.erase(id);
}

void PrivateXConnection::checkOnThread(std::function<bool()> newCheck)
{
    {
        const std::lock_guard<std::mutex> lock(watchersLock);
        check = std::move(newCheck);
    }
    wakeReader();
}

void PrivateXConnection::wakeReader()
{
    // The connection's own thread looks at everything before it waits again.
    if (std::this_thread::get_id() == reader.get_id())
        return;
    [[maybe_unused]] const ssize_t written = write(wakeUp[1], "", 1);
}

void PrivateXConnection::readEvents()
{
    unsigned changes = 0;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        changes |= keep(event);
        std::free(event);
    }
    if (changes != 0)
        tellWatchers(changes);
}

unsigned PrivateXConnection::keep(const xcb_generic_event_t *event)
{
    const std::lock_guard<std::mutex> lock(heardLock);
    switch (event->response_type & ~0x80) {
    case XCB_VISIBILITY_NOTIFY: {
        const auto *change = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
        windows[change->window].heard.fullyObscured =
            change->state == XCB_VISIBILITY_FULLY_OBSCURED;
        return Seen;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // Also sent for a window that only moved or was restacked.
        const auto *change = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        Heard &heard = windows[change->window].heard;
        const bool resized = heard.width != change->width || heard.height != change->height;
        heard.width = change->width;
        heard.height = change->height;
        heard.sizeKnown = true;
        return resized ? Resized : 0;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        // Both events name the window at the same place.
        const auto *change = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        Heard &heard = windows[change->window].heard;
        heard.mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
        heard.mappingHeard = true;
        return Seen;
    }
    case XCB_REPARENT_NOTIFY: {
        // The window lies in other windows now, whose mapping counts.
        const auto *change = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        ++windows[change->window].heard.reparents;
        return Seen;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *change = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        windows[change->window].heard.destroyed = true;
        return Destroyed | Seen;
    }
    default:
        return 0;
    }
}

void PrivateXConnection::tellWatchers(unsigned changes)
{
    const std::lock_guard<std::mutex> lock(watchersLock);
    for (const auto &[id, watcher] : watchers)
        if (watcher.changes & changes)
            watcher.changed();
}

bool mayNameWindow(std::uint64_t window)
{
    return window != 0 && window <= std::numeric_limits<xcb_window_t>::max();
}

OwnedReply<xcb_get_window_attributes_reply_t> windowAttributes(std::uint64_t window)
{
    xcb_connection_t *const x = PrivateXConnection::instance().get();
    if (!x || !mayNameWindow(window))
        return owned<xcb_get_window_attributes_reply_t>(nullptr);
    xcb_generic_error_t *error = nullptr;
    auto reply = PrivateXConnection::instance().took(xcb_get_window_attributes_reply(
        x, xcb_get_window_attributes(x, xcb_window_t(window)), &error));
    std::free(error);
    return reply;
}
