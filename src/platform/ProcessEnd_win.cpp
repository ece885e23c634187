#include "ProcessEnd.h"

#include <cstdio>
#include <windows.h>

namespace ProcessEnd {

const bool always = true;

void now(int exitCode)
{
    std::fflush(nullptr);
    // The C library's quick exit still goes through ExitProcess, and with it through every
    // library's teardown; TerminateProcess on the process itself ends it where it stands.
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
    // Not reached: the call ends the calling thread with the process.
    ExitProcess(UINT(exitCode));
}

} // namespace ProcessEnd
