#pragma once

// What the Windows helper programs share: the report of their checks, which the Linux tests
// read from their output, and the plain window class they make their windows from.
#include <cstdio>
#include <windows.h>

namespace HelperSupport {

inline int failures = 0;

// One line per check: "ok: what" or "FAILED: what".
inline void check(bool passed, const char *what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what);
    if (!passed)
        ++failures;
}

// 0 when every check passed, else 1.
inline int exitCode()
{
    return failures == 0 ? 0 : 1;
}

// Registers a class of windows that do what the system does by default, with this
// background (none: the window paints nothing), and returns its name.
inline const wchar_t *registerPlainClass(const wchar_t *name, HBRUSH background = nullptr)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    windowClass.hbrBackground = background;
    RegisterClassW(&windowClass);
    return name;
}

} // namespace HelperSupport
