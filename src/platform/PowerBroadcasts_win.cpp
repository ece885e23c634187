/*
 * Fans each power broadcast out to the registered functions. The first listen makes the window;
 * the thread's message dispatch then runs the window procedure, which calls the functions in the
 * order they were added.
 */
#include "PowerBroadcasts_win.h"

#include <vector>

namespace {

std::vector<std::function<void(WPARAM, LPARAM)>> &listeners()
{
    static std::vector<std::function<void(WPARAM, LPARAM)>> all;
    return all;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_POWERBROADCAST)
        return DefWindowProcW(window, message, wParam, lParam);
    // A function called here must not call listen: push_back may move the vector's elements under
    // this loop.
    for (const auto &heard : listeners())
        heard(wParam, lParam);
    return TRUE;
}

HWND makeWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SkyvanePowerBroadcasts";
    RegisterClassW(&windowClass);
    // Never shown: a plain top-level window, as message-only windows hear no broadcasts.
    // It goes with the process.
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

} // namespace

HWND PowerBroadcasts::listen(std::function<void(WPARAM event, LPARAM data)> heard)
{
    // Made once: a null from a failed attempt is kept, not retried.
    static const HWND window = makeWindow();
    listeners().push_back(std::move(heard));
    return window;
}
