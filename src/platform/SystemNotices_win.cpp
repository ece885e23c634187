/*
 * Passes power and session messages from one hidden window to every registered listener, in the
 * order they registered. listen() makes the window on its first call and returns the same handle
 * each time.
 */
#include "SystemNotices_win.h"

#include <vector>

namespace {

std::vector<std::function<void(UINT, WPARAM, LPARAM)>> &listeners()
{
    static std::vector<std::function<void(UINT, WPARAM, LPARAM)>> all;
    return all;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_POWERBROADCAST && message != WM_WTSSESSION_CHANGE)
        return DefWindowProcW(window, message, wParam, lParam);
    // A listener must not call listen() from here: the vector could reallocate under the loop.
    for (const auto &heard : listeners())
        heard(message, wParam, lParam);
    return message == WM_POWERBROADCAST ? TRUE : 0;
}

HWND makeWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SkyvaneSystemNotices";
    RegisterClassW(&windowClass);
    // Never shown: a plain top-level window, as message-only windows hear no broadcasts.
    // It goes with the process.
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

} // namespace

HWND SystemNotices::listen(std::function<void(UINT message, WPARAM wParam, LPARAM lParam)> heard)
{
    // Windows delivers a window's messages to the thread that created it, so the first caller's
    // thread is the one listeners run on. Listeners are never removed: what they capture must
    // outlive the messages.
    static const HWND window = makeWindow();
    listeners().push_back(std::move(heard));
    return window;
}
