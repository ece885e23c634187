#include "ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

namespace ProcessEnd {

// The libraries' teardown runs on the threads' own terms here: only a thread left running
// inside the driver makes the ordinary end unsafe (see ProgramBuilder).
const bool always = false;

void now(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace ProcessEnd
