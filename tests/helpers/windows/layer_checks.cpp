// Runs the Windows window-system layer against real windows (under wine on Linux):
// a host with a known client area, a child window inside it, whether they are shown as the host is
// hidden, minimised and restored, and the existence test before and after the host is destroyed.
#include "HelperSupport.h"
#include "WindowSystem.h"

#include <cstdio>
#include <windows.h>

namespace {

using HelperSupport::check;

WindowSystem::Handle handleOf(HWND window)
{
    return reinterpret_cast<std::uintptr_t>(window);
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
    check(WindowSystem::isShown(handleOf(host)), "the visible host is shown");
    check(WindowSystem::isShown(handleOf(guest)) == (IsWindowVisible(guest) != FALSE),
          "the guest is shown exactly when it is visible");
    ShowWindow(host, SW_HIDE);
    check(!WindowSystem::isShown(handleOf(host)), "the hidden host is not shown");
    check(!WindowSystem::isShown(handleOf(guest)), "nor is the guest inside it");
    ShowWindow(host, SW_SHOWMINNOACTIVE);
    check(!WindowSystem::isShown(handleOf(host)), "the minimised host is not shown");
    ShowWindow(host, SW_RESTORE);
    check(WindowSystem::isShown(handleOf(host)), "the restored host is shown again");
    check(!WindowSystem::isShown(0), "handle 0 is never shown");
    // No power notification has said otherwise.
    check(!WindowSystem::displayAsleep(), "the display is awake");
    DestroyWindow(host);
    check(!WindowSystem::exists(handleOf(host)), "the destroyed host no longer exists");
    check(!WindowSystem::exists(0), "handle 0 names no window");
    check(!WindowSystem::exists(0x7654321), "a made-up handle names no window");
    const WindowSystem::Size goneSize = WindowSystem::clientSize(handleOf(host));
    check(goneSize.width == 0 && goneSize.height == 0, "a window that is gone has no size");
    return HelperSupport::exitCode();
}
