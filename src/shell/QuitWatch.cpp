#include "QuitWatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto pollInterval = 10ms;
constexpr auto conditionInterval = 100ms;
// Long enough for an orderly end on a fast machine, short enough that a user never waits.
constexpr auto grace = 60ms;

std::atomic<bool> requested{false};
std::atomic<bool> loopEnded{false};
std::atomic<bool> started{false};

// Never destroyed: the thread may still read them while the process's statics go.
QMutex *conditionLock = new QMutex;
std::function<bool()> *condition = new std::function<bool()>;

bool conditionSaysEnd()
{
    const QMutexLocker lock(conditionLock);
    return *condition && !(*condition)();
}

void watch()
{
    bool quitPosted = false;
    Clock::time_point deadline = Clock::time_point::max();
    Clock::time_point nextCondition = Clock::now();
    for (;;) {
        QThread::msleep(pollInterval.count());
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
        if (loopEnded && deadline == Clock::time_point::max())
            deadline = now + grace;
        if (now >= deadline) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
}

} // namespace

void QuitWatch::start()
{
    if (started.exchange(true))
        return;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { loopEnded = true; });
    // Never joined nor deleted: it ends with the process, by its own hand or with the others.
    QThread::create(watch)->start();
}

void QuitWatch::request()
{
    requested = true;
}

void QuitWatch::endWhenFalse(std::function<bool()> stillWanted)
{
    {
        const QMutexLocker lock(conditionLock);
        *condition = std::move(stillWanted);
    }
    start();
}
