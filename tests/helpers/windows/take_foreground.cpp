// Takes the foreground from whatever has it, as another program's topmost window does: a
// small topmost popup of its own, brought to the front and kept for a moment. Exit code 0
// once the system gave it the foreground, 2 when it refused.
#include <windows.h>

int main()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SkyvaneTestForeground";
    RegisterClassW(&windowClass);
    HWND window =
        CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 10,
                        10, 50, 50, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window)
        return 1;
    const BOOL taken = SetForegroundWindow(window);
    // Alive for a moment, handling its messages, while the foreground moves to it.
    const DWORD until = GetTickCount() + 1000;
    while (GetTickCount() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    DestroyWindow(window);
    return taken ? 0 : 2;
}
