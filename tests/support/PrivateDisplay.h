#pragma once

#include "Waits.h"
#include "XConnection.h"
#include "XServer.h"

#include <QApplication>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdio>
#include <memory>

// Where every end-to-end test starts: an X server of its own, so that its input, pointer
// and screens belong to that test alone, and a connection through which the test looks.
class PrivateDisplay {
public:
    // Xvfb with one screen of the given size.
    explicit PrivateDisplay(const QSize &screenSize);
    // Any server program that takes -displayfd, e.g. Xorg with a config.
    PrivateDisplay(const QString &program, const QStringList &arguments);

    bool isReady() const { return connection && connection->isValid(); }
    // Why the display is not ready, for a test's skip or fail message.
    QString errorString() const;
    QString name() const { return server.display(); }
    XConnection &x() const { return *connection; }

private:
    void connect();

    XServer server;
    std::unique_ptr<XConnection> connection;
};

// Fails the test function, with the reason, when the display is not ready.
#define VERIFY_DISPLAY(display) QVERIFY2((display).isReady(), qPrintable((display).errorString()))

// The main function of a test whose widgets live in its own process: the display must be
// its own (keyboard focus, window activation, grabs of the screen) and be there before the
// application object connects to it.
template <typename Test> int execOnPrivateDisplay(const QSize &screenSize, int argc, char *argv[])
{
    const PrivateDisplay display(screenSize);
    if (!display.isReady()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(display.errorString()));
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
