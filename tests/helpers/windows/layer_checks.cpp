// Runs the Windows window-system layer against real windows (under wine on Linux):
// a host with a known client area, a child window inside it, whether they are shown as the host is
// hidden, minimised and restored, while the session is locked (and that the lock is told),
// that the host is not covered, and the existence test before and after the host is destroyed.
#include "HelperSupport.h"
#include "WindowSystem.h"

#include <cstdio>
#include <windows.h>
#include <wtsapi32.h>

namespace {

using HelperSupport::check;

WindowSystem::Handle handleOf(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
}

// Hands the messages that have come to this thread on, as an event loop does, for a while:
// the system queues the events of other windows to a hook a moment after the change.
void handMessagesOn()
{
    const DWORD until = GetTickCount() + 300;
    MSG message;
    while (GetTickCount() < until) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

} // namespace

int main()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const wchar_t *const windowClass = HelperSupport::registerPlainClass(L"LayerCheckWindow");

    // A pop-up window has no frame, so its client area is the size it is made with.
    const HWND host = CreateWindowExW(0, windowClass, L"host", WS_POPUP | WS_VISIBLE, 10, 10, 200,
                                      150, nullptr, nullptr, instance, nullptr);
    const HWND guest = CreateWindowExW(0, windowClass, L"guest", WS_CHILD, 0, 0, 50, 40, host,
                                       nullptr, instance, nullptr);
    check(host && guest, "both windows are created");

    const WindowSystem::Size size = WindowSystem::clientSize(handleOf(host));
    check(size.width == 200 && size.height == 150, "the host's client size is 200 by 150");

    check(WindowSystem::exists(handleOf(host)), "the host exists");

    // Whether anyone could see a window: shown, then hidden, minimised, and shown again.
    // Windows tells each change to the watch by its window events; wine 8 sends none of
    // them, so here the lines only say how often it was told.
    int told = 0;
    const int watch = WindowSystem::watch(WindowSystem::SeenChanged, [&told] { ++told; });
    check(watch != 0, "the system tells when a window may be seen or not");
    check(WindowSystem::watch(WindowSystem::WindowGone | WindowSystem::HostResized, [] {}) == 0,
          "nothing tells of another program's window destroyed or resized: it is asked");
    check(WindowSystem::isShown(handleOf(host)), "the visible host is shown");
    check(WindowSystem::isShown(handleOf(guest)) == (IsWindowVisible(guest) != FALSE),
          "the guest is shown exactly when it is visible");
    const auto change = [&told](HWND window, int how, const char *what) {
        told = 0;
        ShowWindow(window, how);
        handMessagesOn();
        std::printf("the host %s: told %d time(s)\n", what, told);
    };
    change(host, SW_HIDE, "hidden");
    check(!WindowSystem::isShown(handleOf(host)), "the hidden host is not shown");
    check(!WindowSystem::isShown(handleOf(guest)), "nor is the guest inside it");
    change(host, SW_SHOWMINNOACTIVE, "minimised");
    check(!WindowSystem::isShown(handleOf(host)), "the minimised host is not shown");
    change(host, SW_RESTORE, "restored");
    check(WindowSystem::isShown(handleOf(host)), "the restored host is shown again");
    check(!WindowSystem::isShown(0), "handle 0 is never shown");
    // No power notification has said otherwise.
    check(!WindowSystem::displayAsleep(), "the display is awake");

    // The session locked and unlocked, as the system tells the window that registered for it.
    const HWND notices = FindWindowW(L"SkyvaneSystemNotices", nullptr);
    check(notices != nullptr, "a window hears the system's notices");
    told = 0;
    SendMessageW(notices, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);
    check(told > 0, "the session's lock is told");
    check(!WindowSystem::isShown(handleOf(host)), "nothing is shown while the session is locked");
    SendMessageW(notices, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1);
    check(WindowSystem::isShown(handleOf(host)), "the host is shown again once it is unlocked");

    // A window's cover, which no message tells: asked. (Wine counts no window as covered.)
    check(!WindowSystem::coverIsTold(), "the cover is asked, not told");
    check(!WindowSystem::isCovered(handleOf(host)), "the host is not covered");
    WindowSystem::unwatch(watch);
    DestroyWindow(host);
    check(!WindowSystem::exists(handleOf(host)), "the destroyed host no longer exists");
    check(!WindowSystem::exists(0), "handle 0 names no window");
    check(!WindowSystem::exists(0x7654321), "a made-up handle names no window");
    const WindowSystem::Size goneSize = WindowSystem::clientSize(handleOf(host));
    check(goneSize.width == 0 && goneSize.height == 0, "a window that is gone has no size");
    return HelperSupport::exitCode();
}
