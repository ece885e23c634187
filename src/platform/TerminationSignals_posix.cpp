#include "TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Lock-free, so that the handler may set it.
std::atomic<bool> terminationArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// How long the program may take to end by itself once asked: within a second in all.
constexpr auto endGrace = std::chrono::milliseconds(900);

// The handler's one word to the thread that makes sure of the end, and to an event loop that
// waits for it.
int wakeUp[2] = {-1, -1};
int arrivals[2] = {-1, -1};

void noteTermination(int)
{
    terminationArrived = true;
    const char note = 1;
    // write is safe in a handler; a note already in the pipe says the same.
    const int savedError = errno;
    [[maybe_unused]] ssize_t written = write(wakeUp[1], &note, 1);
    written = write(arrivals[1], &note, 1);
    errno = savedError;
}

// The event loop ends the program as on any other request. A program that is not in it yet
// (its toolkit starting, waiting for a preview's host) or blocked outside it (a read that
// hangs) is ended here all the same, with the code of a requested end.
void endAfterGrace()
{
    char note = 0;
    while (read(wakeUp[0], &note, 1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(endGrace);
    _exit(0);
}

} // namespace

namespace TerminationSignals {

void catchThem()
{
    if (pipe2(wakeUp, O_CLOEXEC) == 0)
        std::thread(endAfterGrace).detach();
    [[maybe_unused]] const int piped = pipe2(arrivals, O_CLOEXEC | O_NONBLOCK);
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

int arrivalDescriptor()
{
    return arrivals[0];
}

} // namespace TerminationSignals
