#pragma once

#include "PrivateDisplay.h"

#include <QRect>
#include <QTemporaryDir>
#include <QVector>

// Xorg with the dummy driver, showing two monitors side by side
// (fixtures/xorg-two-screens.conf). Its outputs can be changed with xrandr while it runs.
class TwoScreenXorg {
public:
    TwoScreenXorg();

    // The two monitors from left to right, or none when the server cannot give them;
    // then *reason says why.
    QVector<QRect> screens(QString *reason) const;

    QString display() const { return server.name(); }
    XConnection &x() const { return server.x(); }

    // Why outputs cannot be changed with xrandr on such a server here; empty when they can.
    static QString outputChangesUnavailable();

private:
    // Outlives the server, which writes its log until it ends.
    const QTemporaryDir logDirectory;
    PrivateDisplay server;
};
