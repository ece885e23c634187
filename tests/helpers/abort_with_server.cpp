// Starts a private X server as a test does, prints its display name and the server's
// process id, and aborts as a failing test program can: the server must not outlive it.
#include "XServer.h"

#include <cstdio>
#include <cstdlib>

int main()
{
    XServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("%s %lld\n", qPrintable(server.display()), server.processId());
    std::fflush(stdout);
    std::abort();
}
