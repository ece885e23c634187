// The X server's idle time: the IDLETIME counter of its SYNC extension, which counts the
// milliseconds since the last input to any window. An alarm on it tells of the moment the
// session has been idle long enough, and then of the next input: the server wakes the watch
// twice per idle spell, never in between. On a connection of its own, read by the thread of
// the event loop, which sleeps until the server writes.
#include "HeldIdle.h"
#include "IdleSource.h"
#include "IdleSources_linux.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/dpms.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> owned(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

xcb_sync_int64_t syncValue(int64_t value)
{
    return {static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value & 0xffffffff)};
}

int64_t plainValue(xcb_sync_int64_t value)
{
    return (static_cast<int64_t>(value.hi) << 32) | value.lo;
}

// The server's counter of the time since the last input; XCB_NONE where it has none.
xcb_sync_counter_t idleCounter(xcb_connection_t *x)
{
    const xcb_query_extension_reply_t *sync = xcb_get_extension_data(x, &xcb_sync_id);
    if (!sync || !sync->present)
        return XCB_NONE;
    // The extension answers only a client that has said which version it speaks.
    const auto version = owned(xcb_sync_initialize_reply(
        x, xcb_sync_initialize(x, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr));
    const auto counters =
        owned(xcb_sync_list_system_counters_reply(x, xcb_sync_list_system_counters(x), nullptr));
    if (!version || !counters)
        return XCB_NONE;
    // On the wire each entry is 14 bytes and its name, padded to four bytes; xcb's own
    // iterator leaves the padding out and reads garbage after the first entry.
    constexpr std::size_t entryHead = 14;
    static const char name[] = "IDLETIME";
    const char *entry = reinterpret_cast<const char *>(
        xcb_sync_list_system_counters_counters_iterator(counters.get()).data);
    for (uint32_t i = 0; i < counters->counters_len; ++i) {
        const auto *counter = reinterpret_cast<const xcb_sync_systemcounter_t *>(entry);
        const char *entryName = entry + entryHead;
        if (counter->name_len == std::strlen(name) &&
            std::memcmp(entryName, name, counter->name_len) == 0)
            return counter->counter;
        entry += (entryHead + counter->name_len + 3) & ~std::size_t(3);
    }
    return XCB_NONE;
}

// The server's own screen saver and display power, where either would blank the screen by
// the time the watch starts the saver: one line each, with the command that moves it.
void sayWhatBlanksFirst(xcb_connection_t *x, int seconds)
{
    const auto saver = owned(xcb_get_screen_saver_reply(x, xcb_get_screen_saver(x), nullptr));
    if (saver && saver->timeout > 0 && saver->timeout <= seconds)
        std::fprintf(stderr,
                     "Skyvane: the X server blanks the screen after %d s, before the idle "
                     "watch's %d s: `xset s %d` puts it after the saver, `xset s off` "
                     "leaves it to the saver\n",
                     saver->timeout, seconds, seconds + 600);
    const xcb_query_extension_reply_t *dpms = xcb_get_extension_data(x, &xcb_dpms_id);
    if (!dpms || !dpms->present)
        return;
    const auto info = owned(xcb_dpms_info_reply(x, xcb_dpms_info(x), nullptr));
    const auto timeouts = owned(xcb_dpms_get_timeouts_reply(x, xcb_dpms_get_timeouts(x), nullptr));
    if (!info || !info->state || !timeouts)
        return;
    int firstSleep = 0;
    for (const int timeout :
         {timeouts->standby_timeout, timeouts->suspend_timeout, timeouts->off_timeout}) {
        if (timeout > 0 && (firstSleep == 0 || timeout < firstSleep))
            firstSleep = timeout;
    }
    if (firstSleep > 0 && firstSleep <= seconds) {
        const int later = seconds + 600;
        std::fprintf(stderr,
                     "Skyvane: the display goes to sleep after %d s (DPMS), before the idle "
                     "watch's %d s: `xset dpms %d %d %d` puts it after the saver\n",
                     firstSleep, seconds, later, later, later);
    }
}

class X11IdleSource : public IdleSource {
public:
    X11IdleSource(xcb_connection_t *x, xcb_sync_counter_t counter) : x(x), counter(counter) {}

    ~X11IdleSource() override
    {
        // No notifier on a descriptor that is closed.
        reader.reset();
        xcb_disconnect(x);
    }

    void watch(int seconds, std::function<void()> idle, std::function<void()> active) override
    {
        threshold = int64_t(seconds) * 1000;
        // The X server knows nothing of what holds the session awake.
        held = std::make_unique<HeldIdle>(seconds, std::move(idle), std::move(active), nullptr);
        sayWhatBlanksFirst(x, seconds);
        alarm = xcb_generate_id(x);
        const auto values = alarmValues<xcb_sync_create_alarm_value_list_t>(false);
        xcb_sync_create_alarm_aux(x, alarm, alarmMask, &values);
        xcb_flush(x);
        reader =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x), QSocketNotifier::Read);
        QObject::connect(reader.get(), &QSocketNotifier::activated, [this] { readEvents(); });
        // The replies above may have read events off the socket already.
        readEvents();
    }

private:
    static constexpr uint32_t alarmMask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE |
                                          XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE |
                                          XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;

    // Waiting for idleness: the counter at or above the threshold, also where it is so
    // already. Waiting for input: the counter below it again, which only input does.
    // For a new alarm and for a change of it: two types of one layout.
    template <typename Values> Values alarmValues(bool waitForInput) const
    {
        Values values = {};
        values.counter = counter;
        values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
        values.value = syncValue(waitForInput ? threshold - 1 : threshold);
        values.testType = waitForInput ? XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON
                                       : XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
        values.delta = syncValue(0);
        values.events = 1;
        return values;
    }

    void readEvents()
    {
        const uint8_t alarmNotify =
            xcb_get_extension_data(x, &xcb_sync_id)->first_event + XCB_SYNC_ALARM_NOTIFY;
        while (const auto event = owned(xcb_poll_for_event(x))) {
            if ((event->response_type & 0x7f) == alarmNotify)
                alarmRang(reinterpret_cast<const xcb_sync_alarm_notify_event_t *>(event.get()));
        }
        if (xcb_connection_has_error(x)) {
            reader->setEnabled(false);
            std::fputs("Skyvane: the X display of the idle watch went away\n", stderr);
            QCoreApplication::exit(1);
        }
    }

    void alarmRang(const xcb_sync_alarm_notify_event_t *notice)
    {
        // A notice the alarm sent before it was changed says what is over already.
        const bool idleNow = plainValue(notice->counter_value) >= threshold;
        if (notice->alarm != alarm || idleNow == idle)
            return;
        idle = idleNow;
        // Zero delta: a comparison alarm that rang rests until it is changed.
        const auto values = alarmValues<xcb_sync_change_alarm_value_list_t>(idle);
        xcb_sync_change_alarm_aux(x, alarm, alarmMask, &values);
        xcb_flush(x);
        if (idle)
            held->sessionIdle();
        else
            held->sessionActive();
    }

    xcb_connection_t *const x;
    const xcb_sync_counter_t counter;
    xcb_sync_alarm_t alarm = XCB_NONE;
    int64_t threshold = 0;
    bool idle = false;
    std::unique_ptr<HeldIdle> held;
    std::unique_ptr<QSocketNotifier> reader;
};

} // namespace

void IdleSources::x11(IdleSource::Found found)
{
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        found(nullptr);
        return;
    }
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    const xcb_sync_counter_t counter = xcb_connection_has_error(x) ? XCB_NONE : idleCounter(x);
    if (counter == XCB_NONE) {
        xcb_disconnect(x);
        found(nullptr);
        return;
    }
    found(std::make_unique<X11IdleSource>(x, counter));
}
