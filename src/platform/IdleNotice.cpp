/*
 * Opens a private Wayland connection, learns which idle protocol the compositor offers, and turns
 * that protocol's events into plain calls. The constructor sends the requests and returns at once;
 * the answer comes later through listedBy, from the listing, the deadline or a broken connection,
 * whichever is first. After a positive answer, watch asks for the idle notification on the seat
 * found. From the constructor on, readEvents drives it all: it runs when the socket has data and
 * dispatches to the listeners, which get the notice itself as their data pointer.
 */
#include "IdleNotice.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include <cstring>
#include <wayland-client.h>

namespace {

// What the compositor is given to list what it offers, before it is passed over.
constexpr int compositorAnswerMs = 2000;

} // namespace

IdleNotice::IdleNotice(std::function<void(bool offered)> listed)
    : display(wl_display_connect(nullptr)), listed(std::move(listed))
{
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this] { listedBy(false); });
    // With no connection the refusal still goes through the timer, so the caller is not called
    // back from inside the constructor.
    if (!display) {
        deadline.start(0);
        return;
    }
    // Static, because libwayland keeps the pointer to the listener and does not copy the table.
    static const wl_registry_listener registryListener = {
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *notice = static_cast<IdleNotice *>(data);
            // The first seat: the one a desktop session has.
            if (!std::strcmp(interface, wl_seat_interface.name) && !notice->seat)
                notice->seat =
                    static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (!std::strcmp(interface, ext_idle_notifier_v1_interface.name))
                notice->extNotifier = static_cast<ext_idle_notifier_v1 *>(
                    wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
            else if (!std::strcmp(interface, org_kde_kwin_idle_interface.name))
                notice->kdeIdle = static_cast<org_kde_kwin_idle *>(
                    wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
        },
        [](void *, wl_registry *, uint32_t) {}};
    static const wl_callback_listener listedListener = {
        [](void *data, wl_callback *callback, uint32_t) {
            wl_callback_destroy(callback);
            auto *notice = static_cast<IdleNotice *>(data);
            // A notifier is of no use without a seat to ask about. A seat with only kdeIdle gives
            // true, and watch then takes its second branch.
            notice->listedBy(notice->seat && (notice->extNotifier || notice->kdeIdle));
        }};
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    // The compositor answers this after it has listed all it offers.
    wl_callback_add_listener(wl_display_sync(display), &listedListener, this);
    // Requests wait in a client-side buffer; unsent, they would bring no answer and the deadline
    // would decide.
    wl_display_flush(display);
    reader = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
    QObject::connect(reader.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    deadline.start(compositorAnswerMs);
}

IdleNotice::~IdleNotice()
{
    // The notifier goes before the disconnect closes its descriptor, and the protocol objects go
    // while the display they belong to still exists.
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
    if (display)
        wl_display_disconnect(display);
}

// Needs an offer of true: the second branch uses kdeIdle without a check. Where both protocols
// were listed, the standard one is taken.
void IdleNotice::watch(unsigned timeoutMs, std::function<void()> idleCall,
                       std::function<void()> activeCall, std::function<void()> lostCall)
{
    idle = std::move(idleCall);
    active = std::move(activeCall);
    lost = std::move(lostCall);
    // The calls come while the connection's events are dispatched, from the event loop.
    if (extNotifier) {
        static const ext_idle_notification_v1_listener listener = {
            [](void *data, ext_idle_notification_v1 *) { static_cast<IdleNotice *>(data)->idle(); },
            [](void *data, ext_idle_notification_v1 *) {
                static_cast<IdleNotice *>(data)->active();
            }};
        extNotification = ext_idle_notifier_v1_get_idle_notification(extNotifier, timeoutMs, seat);
        ext_idle_notification_v1_add_listener(extNotification, &listener, this);
    } else {
        static const org_kde_kwin_idle_timeout_listener listener = {
            [](void *data, org_kde_kwin_idle_timeout *) {
                static_cast<IdleNotice *>(data)->idle();
            },
            [](void *data, org_kde_kwin_idle_timeout *) {
                static_cast<IdleNotice *>(data)->active();
            }};
        kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, timeoutMs);
        org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &listener, this);
    }
    wl_display_flush(display);
}

// Hands the answer over from the event loop: the call may come from within the notice's own
// event handling, and the notice may go in it. One that went before is told nothing.
void IdleNotice::listedBy(bool offered)
{
    // Empty once an answer is on its way, so a listing that arrives after the deadline changes
    // nothing.
    if (!listed)
        return;
    deadline.stop();
    // With deadline as the context, destroying the notice also cancels a call still queued. The
    // lambda owns the function, so the notice may be deleted while it runs.
    QTimer::singleShot(0, &deadline, [answer = std::move(listed), offered] { answer(offered); });
    // A moved-from std::function is in an unspecified state; only this makes the test above
    // reliable.
    listed = nullptr;
}

void IdleNotice::readEvents()
{
    // Preparing to read fails while events are still queued, so those are dispatched first.
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    if (wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0) {
        // A closed socket stays readable and would wake the event loop again and again.
        reader->setEnabled(false);
        if (listed)
            listedBy(false);
        else if (lost)
            lost();
        return;
    }
    // Sends what the listeners requested during dispatch, such as the binds of the registry
    // listener.
    wl_display_flush(display);
}
