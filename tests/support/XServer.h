#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

// A private X server for one test, so that its input, pointer and screen size
// belong to that test alone and tests can run side by side.
class XServer {
public:
    // Xvfb with one screen of the given size.
    explicit XServer(const QSize &screenSize = QSize(320, 180));
    // Any server program that takes -displayfd, e.g. Xorg with a config.
    XServer(const QString &program, const QStringList &arguments);
    ~XServer();

    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool isRunning() const { return !displayName.isEmpty(); }
    QString display() const { return displayName; }
    qint64 processId() const { return process.processId(); }
    // Why the server could not be started, for a test's skip or fail message.
    QString errorString() const { return error; }

private:
    // A server that ends with the test program, also with one that aborts or is killed:
    // the system sends it SIGTERM when the thread that started it ends.
    class ServerProcess : public QProcess {
    protected:
        void setupChildProcess() override;
    };

    void start(const QString &program, const QStringList &arguments);

    ServerProcess process;
    QString displayName;
    QString error;
};
