#include "WindowSystem.h"

#include "PowerBroadcasts_win.h"

#include <windows.h>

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

namespace {

HWND nativeHandle(Handle window)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

// GUID_CONSOLE_DISPLAY_STATE: the display is off (0), on (1) or dimmed (2).
constexpr GUID consoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr DWORD displayOff = 0;

// The system tells a window of the display's power state: first at once, then at every
// change. Asked for on the first question, from the thread that runs the event loop.
class DisplayPowerWatch {
public:
    DisplayPowerWatch()
    {
        const HWND window = PowerBroadcasts::listen([](WPARAM event, LPARAM data) {
            if (event != PBT_POWERSETTINGCHANGE)
                return;
            const auto *setting = reinterpret_cast<const POWERBROADCAST_SETTING *>(data);
            if (IsEqualGUID(setting->PowerSetting, consoleDisplayState) &&
                setting->DataLength >= sizeof(DWORD)) {
                DWORD state = 0;
                CopyMemory(&state, setting->Data, sizeof state);
                asleep = state == displayOff;
            }
        });
        if (window)
            registration = RegisterPowerSettingNotification(window, &consoleDisplayState,
                                                            DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    ~DisplayPowerWatch()
    {
        if (registration)
            UnregisterPowerSettingNotification(registration);
    }

    DisplayPowerWatch(const DisplayPowerWatch &) = delete;
    DisplayPowerWatch &operator=(const DisplayPowerWatch &) = delete;

    static inline bool asleep = false;

private:
    HPOWERNOTIFY registration = nullptr;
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
    if (!IsWindowVisible(native) || IsIconic(GetAncestor(native, GA_ROOT)))
        return false;
    // The part of the window that is not covered; none at all when it is wholly covered.
    // Where the desktop composes windows off screen, every window counts as uncovered.
    HDC context = GetDC(native);
    if (!context)
        return false;
    RECT uncovered{};
    const int region = GetClipBox(context, &uncovered);
    ReleaseDC(native, context);
    return region != NULLREGION && region != ERROR;
}

int watchSeen(std::function<void()>)
{
    // No message tells a window that it was covered or uncovered.
    return 0;
}

void unwatchSeen(int) {}

bool displayAsleep()
{
    static const DisplayPowerWatch watch;
    return DisplayPowerWatch::asleep;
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
