// Plays the screensaver settings page: makes a 200 by 150 window in the foreground, starts
// a preview program with "/p <decimal handle>", waits for its child window to appear and
// checks it as Windows sees it (a real child: WS_CHILD set, WS_POPUP clear, the host its
// parent, the foreground left with the host), destroys the window and expects the preview
// to end with 0; then starts it for a handle that names no window and expects 2.
//   preview_host PREVIEW_PROGRAM [HOLD_MS]
// HOLD_MS keeps the host on screen that long once the child is there, to be looked at.
#include "HelperSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

using HelperSupport::check;

// Keeps this thread's windows answering while it waits.
void pumpMessages(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    MSG message;
    while (GetTickCount() - start < milliseconds) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(10);
    }
}

PROCESS_INFORMATION startPreview(const std::string &program, const std::string &handleText)
{
    std::string commandLine = "\"" + program + "\" /p " + handleText;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        process.hProcess = nullptr;
    return process;
}

// The exit code, or -1 if the process has not ended within the time given.
int waitForExit(const PROCESS_INFORMATION &process, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    DWORD code = STILL_ACTIVE;
    while (GetTickCount() - start < milliseconds) {
        pumpMessages(20);
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &code);
            return int(code);
        }
    }
    TerminateProcess(process.hProcess, 99);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: preview_host PREVIEW_PROGRAM [HOLD_MS]\n");
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Not black: an empty host is told apart from one whose preview draws nothing.
    const wchar_t *const windowClass = HelperSupport::registerPlainClass(
        L"PreviewHost", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    const HWND host = CreateWindowExW(0, windowClass, L"host", WS_POPUP | WS_VISIBLE, 20, 20, 200,
                                      150, nullptr, nullptr, instance, nullptr);

    SetForegroundWindow(host);
    check(GetForegroundWindow() == host, "the host is in the foreground");

    const std::string handleText = std::to_string(reinterpret_cast<std::uintptr_t>(host));
    const PROCESS_INFORMATION preview = startPreview(argv[1], handleText);
    check(preview.hProcess != nullptr, "the preview starts");

    HWND child = nullptr;
    for (int waited = 0; !child && waited < 20000; waited += 50) {
        pumpMessages(50);
        child = FindWindowExW(host, nullptr, nullptr, nullptr);
    }
    check(child != nullptr, "the preview's window becomes a child of the host");
    // Looked at as soon as the child is there: a host may do the same.
    RECT area{};
    GetClientRect(child, &area);
    check(area.right == 200 && area.bottom == 150, "the child fills the host's client area");
    POINT origin{0, 0};
    ClientToScreen(host, &origin);
    RECT placed{};
    GetWindowRect(child, &placed);
    check(placed.left == origin.x && placed.top == origin.y,
          "the child sits at the top left of the host's client area");
    // A window given a parent must be a child by its style too, or Windows goes on treating
    // it as a top-level window: its own activation and focus, no clipping to the host.
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    check((style & WS_CHILD) && !(style & WS_POPUP), "the child has WS_CHILD and not WS_POPUP");
    check(GetParent(child) == host, "the host is the child's parent");
    // Once the preview has drawn a while, the host's program still has the foreground.
    pumpMessages(1000);
    const HWND foreground = GetForegroundWindow();
    check(foreground == host, "the host keeps the foreground");
    if (foreground != host) {
        wchar_t className[128] = L"";
        GetClassNameW(foreground, className, 128);
        std::printf("  the foreground is %p, class %ls, style 0x%08lx%s\n",
                    static_cast<void *>(foreground), className,
                    static_cast<unsigned long>(GetWindowLongPtrW(foreground, GWL_STYLE)),
                    foreground == child ? " (the preview)" : "");
    }

    if (argc > 2)
        pumpMessages(DWORD(std::atoi(argv[2])));
    std::fflush(stdout);

    DestroyWindow(host);
    check(waitForExit(preview, 5000) == 0, "the preview ends with 0 once the host is gone");

    const PROCESS_INFORMATION orphan = startPreview(argv[1], handleText);
    check(waitForExit(orphan, 15000) == 2, "a handle that names no window ends it with 2");
    return HelperSupport::exitCode();
}
