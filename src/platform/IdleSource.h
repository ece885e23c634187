#pragma once

#include <functional>
#include <memory>

// The session's idle time on Linux: when it has had no input for a while and nothing holds it
// awake, and when input comes again. Every source hears of those moments from the session
// itself and asks nothing over and over: a watch that waits for hours costs nothing. Windows
// starts its saver itself and has none.
class IdleSource {
public:
    // Called with the source found, or with nullptr where the session offers none.
    using Found = std::function<void(std::unique_ptr<IdleSource>)>;

    virtual ~IdleSource() = default;

    // From this call on, calls idle once the session has had no input for seconds and
    // nothing holds it awake (a video player, a presentation; also where that hold ends
    // while the session is still without input), then active at the next input, and so on
    // for as long as the source lives. Calls come on the thread of the event loop. Where the
    // session's own blanking would come first, says so once on standard error, with the
    // setting to change; it changes no setting itself. Where the session itself goes (its
    // display, its bus), says so in one line and ends the event loop with exit code 1.
    virtual void watch(int seconds, std::function<void()> idle, std::function<void()> active) = 0;

    // Finds what the session offers, in this order: GNOME's idle monitor on the session bus,
    // the Wayland compositor's idle protocol, the X server's idle time; calls found with the
    // first of them on the thread of the event loop, once it runs. Never waits for a bus or
    // a server that does not answer: each has a moment, and is then passed over.
    static void find(Found found);
};
