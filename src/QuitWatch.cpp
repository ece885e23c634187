/*
 * Ends the process from a detached thread, even while the event loop is too busy to end it. A
 * request, or a condition that turns false, first posts a quit to the loop; 60 ms later the
 * process ends whatever the loop is doing. A quit from elsewhere, seen through aboutToQuit, starts
 * the same countdown.
 */
#include "QuitWatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto pollInterval = 10ms;
constexpr auto conditionInterval = 100ms;
// Long enough for an orderly end on a fast machine, short enough that a user never waits.
constexpr auto grace = 60ms;

std::atomic<bool> requested{false};
std::atomic<bool> loopEnded{false};
std::once_flag started;

// Never destroyed: the thread may still read them while the process's statics go.
std::mutex *conditionLock = new std::mutex;
std::function<bool()> *condition = new std::function<bool()>;

bool conditionSaysEnd()
{
    // Held while the condition runs, so a condition that calls endWhenFalse() would deadlock.
    const std::lock_guard<std::mutex> lock(*conditionLock);
    return *condition && !(*condition)();
}

void watch()
{
    bool quitPosted = false;
    Clock::time_point deadline = Clock::time_point::max();
    Clock::time_point nextCondition = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(pollInterval);
        const Clock::time_point now = Clock::now();
        if (now >= nextCondition) {
            nextCondition = now + conditionInterval;
            if (conditionSaysEnd())
                requested = true;
        }
        if (requested && !quitPosted) {
            quitPosted = true;
            deadline = std::min(deadline, now + grace);
            // Posted events are the one thread-safe way into the event loop.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        }
        // Only an unset deadline is filled in, so the loop's end never prolongs a countdown
        // already begun.
        if (loopEnded && deadline == Clock::time_point::max())
            deadline = now + grace;
        if (now >= deadline) {
            // _Exit skips destructors and exit handlers, which could hang, and need not flush
            // stdio, so that is done first.
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
}

} // namespace

void QuitWatch::start()
{
    std::call_once(started, [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [] { loopEnded = true; });
        std::thread(watch).detach();
    });
}

void QuitWatch::request()
{
    // Has no effect until start() has run; an earlier request is kept and met at the first poll.
    requested = true;
}

void QuitWatch::endWhenFalse(std::function<bool()> stillWanted)
{
    {
        const std::lock_guard<std::mutex> lock(*conditionLock);
        *condition = std::move(stillWanted);
    }
    start();
}
