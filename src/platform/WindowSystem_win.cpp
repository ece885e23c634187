#include "WindowSystem.h"

#include "SystemNotices_win.h"

#include <algorithm>
#include <map>
#include <vector>
#include <windows.h>
#include <wtsapi32.h>

namespace WindowSystem {

const Kind kind = Kind::Windows;

SessionChoice chooseSession(Purpose)
{
    // One window system, with one toolkit platform.
    return {};
}

Session session()
{
    return Session::Windows;
}

void makeOverlay(Handle)
{
    // Never asked: the saver's windows are topmost by their flags.
}

void claimKeyboard(Handle)
{
    // Never asked: Windows gives the keyboard to the window under the user's input.
}

namespace {

HWND nativeHandle(Handle window)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

// GUID_CONSOLE_DISPLAY_STATE: the display is off (0), on (1) or dimmed (2).
constexpr GUID consoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr DWORD displayOff = 0;

// Everything the system tells of whether a window is seen, heard on the thread that runs the
// event loop, from the first question on: the display's power state (first at once, then at
// every change), the session locked and unlocked, and any window shown, hidden, minimised or
// restored, another program's too (a preview's host). Each is passed on to the watches when
// it concerns a window asked about. Only a window's cover has no message.
class SeenNotices {
public:
    static SeenNotices &instance()
    {
        static SeenNotices notices;
        return notices;
    }

    bool displayAsleep = false;
    bool sessionLocked = false;
    std::map<int, std::function<void()>> watches;
    int lastWatch = 0;

    // A window asked about: what happens to it or to a window it lies in is told.
    void note(HWND window)
    {
        if (std::find(asked.begin(), asked.end(), window) == asked.end())
            asked.push_back(window);
    }

private:
    SeenNotices()
    {
        const HWND notices = SystemNotices::listen([this](UINT message, WPARAM event, LPARAM data) {
            if (message == WM_WTSSESSION_CHANGE &&
                (event == WTS_SESSION_LOCK || event == WTS_SESSION_UNLOCK)) {
                sessionLocked = event == WTS_SESSION_LOCK;
                tell();
            } else if (message == WM_POWERBROADCAST && event == PBT_POWERSETTINGCHANGE) {
                const auto *setting = reinterpret_cast<const POWERBROADCAST_SETTING *>(data);
                if (!IsEqualGUID(setting->PowerSetting, consoleDisplayState) ||
                    setting->DataLength < sizeof(DWORD))
                    return;
                DWORD state = 0;
                CopyMemory(&state, setting->Data, sizeof state);
                displayAsleep = state == displayOff;
                tell();
            }
        });
        if (notices) {
            powerRegistration = RegisterPowerSettingNotification(notices, &consoleDisplayState,
                                                                 DEVICE_NOTIFY_WINDOW_HANDLE);
            WTSRegisterSessionNotification(notices, NOTIFY_FOR_THIS_SESSION);
        }
        // Out of context: the system queues the events to this thread, whose event loop
        // hands them to heardWindowEvent.
        for (const auto &[first, last] :
             {std::pair{EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},
              std::pair{EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE}})
            hooks.push_back(SetWinEventHook(first, last, nullptr, &heardWindowEvent, 0, 0,
                                            WINEVENT_OUTOFCONTEXT));
    }
    ~SeenNotices()
    {
        for (HWINEVENTHOOK hook : hooks)
            if (hook)
                UnhookWinEvent(hook);
        if (powerRegistration)
            UnregisterPowerSettingNotification(powerRegistration);
    }

    static void CALLBACK heardWindowEvent(HWINEVENTHOOK, DWORD, HWND window, LONG object,
                                          LONG child, DWORD, DWORD)
    {
        if (object != OBJID_WINDOW || child != CHILDID_SELF || !window)
            return;
        SeenNotices &notices = instance();
        auto &asked = notices.asked;
        asked.erase(
            std::remove_if(asked.begin(), asked.end(), [](HWND at) { return !IsWindow(at); }),
            asked.end());
        if (std::any_of(asked.begin(), asked.end(),
                        [window](HWND at) { return at == window || IsChild(window, at); }))
            notices.tell();
    }

    void tell()
    {
        // A watch may end another's while it is told.
        const auto told = watches;
        for (const auto &watch : told)
            watch.second();
    }

    HPOWERNOTIFY powerRegistration = nullptr;
    std::vector<HWINEVENTHOOK> hooks;
    std::vector<HWND> asked;
};

} // namespace

Size clientSize(Handle window)
{
    RECT area{};
    if (!GetClientRect(nativeHandle(window), &area))
        return {};
    // A client rectangle always starts at 0, 0.
    return {int(area.right), int(area.bottom)};
}

Size watchedClientSize(Handle window)
{
    // The system keeps the rectangle in this process's reach: reading it costs no more than
    // remembering it, and a child hears nothing of its parent's resizing.
    return clientSize(window);
}

bool exists(Handle window)
{
    return IsWindow(nativeHandle(window)) != FALSE;
}

bool watchedExists(Handle window)
{
    return exists(window);
}

bool ownWindowExists(Handle window)
{
    return exists(window);
}

bool canHoldWindows(Handle window)
{
    // Every window of Windows can be a parent.
    return exists(window);
}

void prepareAsChild(Handle window)
{
    const HWND native = nativeHandle(window);
    const LONG_PTR style = GetWindowLongPtrW(native, GWL_STYLE);
    SetWindowLongPtrW(native, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
}

Handle rootWindow()
{
    return reinterpret_cast<std::uintptr_t>(GetDesktopWindow());
}

bool isShown(Handle window)
{
    const HWND native = nativeHandle(window);
    SeenNotices &notices = SeenNotices::instance();
    notices.note(native);
    // While the session is locked the system shows its own desktop, not this one.
    return IsWindowVisible(native) && !IsIconic(GetAncestor(native, GA_ROOT)) &&
           !notices.sessionLocked;
}

bool coverIsTold()
{
    return false;
}

bool isCovered(Handle window)
{
    // The part of the window that is not covered; none at all when it is wholly covered.
    // Where the desktop composes windows off screen, every window counts as uncovered.
    const HWND native = nativeHandle(window);
    HDC context = GetDC(native);
    if (!context)
        return true;
    RECT uncovered{};
    const int region = GetClipBox(context, &uncovered);
    ReleaseDC(native, context);
    return region == NULLREGION || region == ERROR;
}

int watch(unsigned changes, std::function<void()> changed)
{
    // Of other windows, the system tells this process only whether they are seen.
    if (changes & ~unsigned(SeenChanged))
        return 0;
    SeenNotices &notices = SeenNotices::instance();
    notices.watches.emplace(++notices.lastWatch, std::move(changed));
    return notices.lastWatch;
}

void unwatch(int watch)
{
    SeenNotices::instance().watches.erase(watch);
}

bool displayAsleep()
{
    return SeenNotices::instance().displayAsleep;
}

void endOnDisplayLoss(const char *)
{
    // The desktop does not go away under a running program.
}

void watchDisplay() {}

bool displayLost()
{
    return false;
}

bool ownConnectionMade()
{
    return true;
}

long long millisecondsSinceInput()
{
    LASTINPUTINFO last = {};
    last.cbSize = sizeof(last);
    if (!GetLastInputInfo(&last))
        return -1;
    // Both tick counts wrap together every 49.7 days.
    return static_cast<DWORD>(GetTickCount() - last.dwTime);
}

bool grabInput(Handle window)
{
    // The system routes the keyboard to the foreground window; the pointer goes to the
    // top-most window under it, which the full-screen saver windows are.
    return SetForegroundWindow(nativeHandle(window)) != FALSE;
}

void releaseInput()
{
    // The foreground passes on by itself when the saver's windows close.
}

bool paintsBackgrounds()
{
    return false;
}

bool paintBackground(Handle, int, int, const std::uint32_t *)
{
    return false;
}

void clearBackground(Handle) {}

void withdraw(Handle window)
{
    ShowWindow(nativeHandle(window), SW_HIDE);
}

} // namespace WindowSystem
