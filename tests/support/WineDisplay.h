#pragma once

#include "WinePrefix.h"
#include "XServer.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

// An X server of one test program's own with a wine prefix set up on it: where every test
// that runs Windows programs under wine starts.
class WineDisplay {
public:
    // Xvfb with one screen of the given size, and the prefix set up on it (the slow part:
    // some 20 s).
    explicit WineDisplay(const QSize &screenSize);

    bool isReady() const { return error.isEmpty(); }
    // Why the server or the prefix is not ready, for a test's fail message.
    QString errorString() const { return error; }
    QString display() const { return server.display(); }
    const WinePrefix &prefix() const { return winePrefix; }

    // Runs a wine program on this display, as WinePrefix::run does.
    int run(const QStringList &arguments, int timeoutMs, QByteArray *output = nullptr) const;

private:
    XServer server;
    // Declared after the server: it ends its wine programs while the display still exists.
    WinePrefix winePrefix;
    QString error;
};

// Fails the test function, with the reason, when the server or the prefix is not ready.
#define VERIFY_WINE_DISPLAY(wine) QVERIFY2((wine).isReady(), qPrintable((wine).errorString()))
