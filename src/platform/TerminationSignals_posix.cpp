#include "TerminationSignals.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free, so that the handler may set it.
std::atomic<bool> terminationArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void noteTermination(int)
{
    terminationArrived = true;
}

} // namespace

namespace TerminationSignals {

void catchThem()
{
    struct sigaction action = {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool arrived()
{
    return terminationArrived;
}

} // namespace TerminationSignals
