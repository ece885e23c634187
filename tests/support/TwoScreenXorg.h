#pragma once

#include "PrivateDisplay.h"
#include "SkyvaneRun.h"

#include <QRect>
#include <QTemporaryDir>
#include <QVector>
#include <memory>

// Xorg with the dummy driver, showing two monitors side by side
// (fixtures/xorg-two-screens.conf). Its outputs can be changed with xrandr while it runs.
class TwoScreenXorg {
public:
    TwoScreenXorg();

    // Why this machine cannot run the server with two monitors; empty when it can.
    static QString unavailableReason();

    bool isReady() const { return initialScreens.size() == 2; }
    // Why the server is not ready, for a test's fail message.
    QString errorString() const { return error; }
    // The two monitors from left to right as the server started; none when not ready.
    QVector<QRect> screens() const { return initialScreens; }

    QString display() const { return server.name(); }
    XConnection &x() const { return server.x(); }

    // Why outputs cannot be changed with xrandr on such a server here; empty when they can.
    static QString outputChangesUnavailable();

    // Starts the saver with arguments and waits until it shows a drawn window on each of the
    // screens as they are now, handed back in windows ordered like the screens by position.
    // Keys do not repeat: a held key would repeat to whichever window has taken the focus.
    // Null, with the test function failed, when the server is not ready or the windows do
    // not come.
    std::unique_ptr<SkyvaneRun> startSaver(
        QVector<xcb_window_t> *windows, const QStringList &arguments = {QStringLiteral("/s")},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) const;

private:
    // Outlives the server, which writes its log until it ends.
    const QTemporaryDir logDirectory;
    PrivateDisplay server;
    QVector<QRect> initialScreens;
    QString error;
};

// Fails the test function, with the reason, when the server is not ready.
#define VERIFY_TWO_SCREENS(server) QVERIFY2((server).isReady(), qPrintable((server).errorString()))

// Skips the test program, with the reason, where the server cannot run: in initTestCase,
// decided once, so that where the server runs every case must pass.
#define SKIP_WITHOUT_TWO_SCREENS()                                                                 \
    do {                                                                                           \
        const QString unavailable = TwoScreenXorg::unavailableReason();                            \
        if (!unavailable.isEmpty())                                                                \
            QSKIP(qPrintable(unavailable));                                                        \
    } while (false)
