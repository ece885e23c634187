// Tells how Windows sees the windows of a running program: for each visible top-level
// window of the processes whose executable file has the given name, one line
//   window style=0xSSSSSSSS exstyle=0xEEEEEEEE rect=LEFT,TOP,RIGHT,BOTTOM
// It waits up to TIMEOUT_MS (default 20000) for at least one such window; exit code 0
// once it has reported some, 1 when none came.
//   window_report EXECUTABLE_NAME [TIMEOUT_MS]
#include <windows.h>

// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

std::set<DWORD> processesNamed(const char *name)
{
    std::set<DWORD> processes;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return processes;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, name) == 0)
            processes.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return processes;
}

struct Search {
    std::set<DWORD> processes;
    int reported = 0;
};

BOOL CALLBACK reportWindow(HWND window, LPARAM searchAddress)
{
    auto *search = reinterpret_cast<Search *>(searchAddress);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (!search->processes.count(process) || !IsWindowVisible(window))
        return TRUE;
    RECT placed{};
    GetWindowRect(window, &placed);
    std::printf("window style=0x%08lx exstyle=0x%08lx rect=%ld,%ld,%ld,%ld\n",
                static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)), placed.left,
                placed.top, placed.right, placed.bottom);
    ++search->reported;
    return TRUE;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_report EXECUTABLE_NAME [TIMEOUT_MS]\n");
        return 2;
    }
    const DWORD timeoutMs = argc > 2 ? DWORD(std::atoi(argv[2])) : 20000;
    const DWORD start = GetTickCount();
    Search search;
    while (search.reported == 0 && GetTickCount() - start < timeoutMs) {
        search.processes = processesNamed(argv[1]);
        EnumWindows(reportWindow, reinterpret_cast<LPARAM>(&search));
        if (search.reported == 0)
            Sleep(100);
    }
    return search.reported > 0 ? 0 : 1;
}
