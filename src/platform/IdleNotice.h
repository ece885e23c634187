#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>

struct ext_idle_notification_v1;
struct ext_idle_notifier_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;
struct wl_display;
struct wl_registry;
struct wl_seat;

// The Wayland compositor's own account of input on its seat, on a connection of its own: its
// idle protocol (the standard ext-idle-notify-v1, else KDE's org_kde_kwin_idle, which older
// wlroots compositors offer alone) says when the seat has had no input for a while and when
// input comes again, whichever client it went to. The compositor leaves out the time that its
// idle inhibitors hold the session. Linux only.
class IdleNotice {
public:
    // Connects to the compositor the toolkit would reach and asks what it offers; listed is
    // called once, from the event loop, with whether it offers an idle protocol and a seat:
    // false also where none answers, or not within a moment. The notice may go in listed.
    explicit IdleNotice(std::function<void(bool offered)> listed);
    ~IdleNotice();

    IdleNotice(const IdleNotice &) = delete;
    IdleNotice &operator=(const IdleNotice &) = delete;

    // Once offered: calls idle once the seat has had no input for timeoutMs, then active at
    // its next input, and so on, for as long as the notice lives; lost once, where the
    // compositor goes away. The calls come from the event loop while the notice reads the
    // compositor's events: it must not go in them.
    void watch(unsigned timeoutMs, std::function<void()> idle, std::function<void()> active,
               std::function<void()> lost);

private:
    void listedBy(bool offered);
    void readEvents();

    wl_display *const display;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    ext_idle_notifier_v1 *extNotifier = nullptr;
    org_kde_kwin_idle *kdeIdle = nullptr;
    ext_idle_notification_v1 *extNotification = nullptr;
    org_kde_kwin_idle_timeout *kdeTimeout = nullptr;
    std::unique_ptr<QSocketNotifier> reader;
    QTimer deadline;
    // Set until the compositor has listed what it offers.
    std::function<void(bool)> listed;
    std::function<void()> idle;
    std::function<void()> active;
    std::function<void()> lost;
};
