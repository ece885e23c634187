#include "WindowSystem.h"

#include <windows.h>

namespace WindowSystem {

const Kind kind = Kind::Windows;

namespace {

HWND nativeHandle(Handle window)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

} // namespace

void setParent(Handle child, Handle parent)
{
    SetParent(nativeHandle(child), nativeHandle(parent));
}

Size clientSize(Handle window)
{
    RECT area{};
    if (!GetClientRect(nativeHandle(window), &area))
        return {};
    // A client rectangle always starts at 0, 0.
    return {int(area.right), int(area.bottom)};
}

bool exists(Handle window)
{
    return IsWindow(nativeHandle(window)) != FALSE;
}

bool canHoldWindows(Handle window)
{
    // Every window of Windows can be a parent.
    return exists(window);
}

Handle rootWindow()
{
    return reinterpret_cast<std::uintptr_t>(GetDesktopWindow());
}

} // namespace WindowSystem
