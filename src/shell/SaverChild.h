#pragma once

#include <QProcess>

// The saver as a child of the idle watch: the same executable with "/s", its output the
// watch's own. It ends with the watch, however the watch ends: the system sends it SIGTERM
// when the watch goes, also where the watch is killed outright.
class SaverChild : public QProcess {
public:
    SaverChild();
    // Ends a saver that runs: SIGTERM, and where it has not gone within a second, SIGKILL.
    ~SaverChild() override;

    void start();

protected:
    void setupChildProcess() override;

private:
    // The watch, as the child sees its parent until the parent goes.
    const qint64 watchProcessId;
};
