#include "QuitWhen.h"

#include <QCoreApplication>
#include <QMetaObject>

const char QuitWhen::threadName[] = "Skyvane quit";

QuitWhen::QuitWhen(std::function<bool()> condition, std::chrono::milliseconds interval)
    : condition(std::move(condition)), interval(interval)
{
    thread = QThread::create([this] { watch(); });
    thread->setObjectName(QLatin1String(threadName));
    thread->start();
}

QuitWhen::~QuitWhen()
{
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        stopping = true;
    }
    stopped.notify_one();
    thread->wait();
    delete thread;
}

void QuitWhen::watch()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(stateLock);
            if (stopped.wait_for(lock, interval, [this] { return stopping; }))
                return;
        }
        // Asked without the lock: a destructor that comes meanwhile waits for this answer only.
        if (condition()) {
            // Posted events are the one thread-safe way into the event loop; the application
            // outlives this object.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
            return;
        }
    }
}
