#pragma once

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Asks the event loop to quit once a condition holds that no event of the toolkit announces:
// a termination signal has arrived, the preview's host window has gone. A thread of its own
// asks the condition at a fixed interval, so that the question (for a host, a round trip to
// the window system) never takes a frame's time on the GUI thread, and the quit is queued
// while a frame is still being drawn. The quit is the normal one: the loop returns, the
// windows are deleted, the application object goes.
//
// Made after the application object; its destruction stops and joins the thread, so that
// nothing the condition uses, nor the application, is touched after it. Its owner destroys it
// before either goes.
class QuitWhen {
public:
    // condition is called on the watching thread, never after the destructor has returned.
    QuitWhen(std::function<bool()> condition, std::chrono::milliseconds interval);
    ~QuitWhen();

    QuitWhen(const QuitWhen &) = delete;
    QuitWhen &operator=(const QuitWhen &) = delete;

    // The name of the watching thread, as the system lists it; a diagnostic build checks at
    // the end that no such thread is left.
    static const char threadName[];

private:
    void watch();

    const std::function<bool()> condition;
    const std::chrono::milliseconds interval;
    std::mutex stateLock;
    std::condition_variable stopped;
    bool stopping = false;
    QThread *thread = nullptr;
};
