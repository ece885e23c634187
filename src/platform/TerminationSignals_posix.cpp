#include "TerminationSignals.h"

#include "QuitWatch.h"

#include <csignal>

namespace {

// A signal handler may do almost nothing: it sets a flag that the quit watch reads, which
// ends the event loop, or the process if the loop is stuck in a long frame.
void requestQuit(int)
{
    QuitWatch::request();
}

} // namespace

void quitOnTerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
