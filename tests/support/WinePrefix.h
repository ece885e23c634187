#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A wine prefix of one test program's own, set up once and shared by its cases. Every wine
// command of the test runs with this prefix and with a temporary directory inside it,
// where wine keeps its server's socket: ending it, `wineserver -k` included, touches no
// other wine session, and removing the directory leaves nothing behind.
class WinePrefix {
public:
    WinePrefix();
    // Ends the prefix's wine server and every program still running in it.
    ~WinePrefix();

    WinePrefix(const WinePrefix &) = delete;
    WinePrefix &operator=(const WinePrefix &) = delete;

    // Why wine cannot run here (the 64-bit loader is missing), or empty.
    static QString unavailableReason();

    // The environment for wine on display: this prefix, no debug output, and none of the
    // dialogs that offer to download runtimes into a fresh prefix.
    QProcessEnvironment environment(const QString &display) const;
    // Sets the prefix up on display (the slow part: some 20 s) for a server without a
    // window manager; false with a message in error when wine did not finish.
    bool initialise(const QString &display, QString *error);
    // Runs a wine program (a Windows path or a wine built-in such as "reg") to its end;
    // the exit code, or -1 when it did not end in time. output receives what it printed.
    int run(const QString &display, const QStringList &arguments, int timeoutMs,
            QByteArray *output = nullptr) const;
    // Sets a string value in the prefix's registry, as `reg add KEY /v NAME /d VALUE /f`
    // does; reg's exit code, or -1 when it did not end in time.
    int setRegistryValue(const QString &display, const QString &key, const QString &name,
                         const QString &value, int timeoutMs, QByteArray *output = nullptr) const;
    // Waits until every program in the prefix has ended.
    void waitForPrograms() const;
    // The Unix path of C: of the prefix.
    QString driveC() const;

    static QString loader();

private:
    void runServer(const QString &option) const;

    QTemporaryDir directory;
    QString lastDisplay;
};
