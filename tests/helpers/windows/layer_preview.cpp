// A preview reduced to the window-system layer, for a round trip under wine where the
// toolkit's Windows build is not available: "/p HANDLE" makes a child window in the
// host, and the program ends with 0 once the host is gone, or with 2 for a handle that
// names no window within 5 s.
#include "HelperSupport.h"
#include "WindowSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

int main(int argc, char **argv)
{
    if (argc < 3 || std::strlen(argv[1]) < 2 || (argv[1][1] | 0x20) != 'p') {
        std::fprintf(stderr, "usage: layer_preview /p HANDLE\n");
        return 2;
    }
    const WindowSystem::Handle host = std::strtoull(argv[2], nullptr, 10);
    for (int waited = 0; !WindowSystem::exists(host); waited += 500) {
        if (waited >= 5000) {
            std::fprintf(stderr, "layer_preview: no window with handle %s\n", argv[2]);
            return 2;
        }
        Sleep(500);
    }

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const wchar_t *const windowClass = HelperSupport::registerPlainClass(L"LayerPreview");
    const WindowSystem::Size size = WindowSystem::clientSize(host);
    // A child window of another process's window, made there from the start.
    const HWND preview = CreateWindowExW(
        0, windowClass, L"preview", WS_CHILD, 0, 0, size.width, size.height,
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(host)), nullptr, instance, nullptr);
    ShowWindow(preview, SW_SHOWNA);

    // The host's end is noticed on the next 25 ms tick, as the real preview does.
    SetTimer(nullptr, 0, 25, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && !WindowSystem::exists(host))
            return 0;
        DispatchMessageW(&message);
    }
    return 1;
}
