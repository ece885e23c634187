#pragma once

#include <QString>

// One idle watch per session: a lock on a file in the user's runtime directory, named after
// the session's displays. The system tells who holds it, and takes it from a process that
// ends, however it ends. Linux only.
class IdleWatchLock {
public:
    IdleWatchLock() = default;
    ~IdleWatchLock();
    IdleWatchLock(const IdleWatchLock &) = delete;
    IdleWatchLock &operator=(const IdleWatchLock &) = delete;

    // Takes the lock for this process; false where another watch of the session holds it,
    // or where the file cannot be made (problem() says why).
    bool take();
    QString problem() const { return takeProblem; }

    // The process id of the session's watch; 0 where none runs.
    static long long holder();

private:
    int descriptor = -1;
    QString takeProblem;
};
