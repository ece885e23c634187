/*
 * Starts a test's X server and connects only if it runs, so that errorString can tell a server
 * that failed from a connection that did.
 */
#include "PrivateDisplay.h"

PrivateDisplay::PrivateDisplay(const QSize &screenSize) : server(screenSize)
{
    connect();
}

PrivateDisplay::PrivateDisplay(const QString &program, const QStringList &arguments)
    : server(program, arguments)
{
    connect();
}

void PrivateDisplay::connect()
{
    if (server.isRunning())
        connection = std::make_unique<XConnection>(server.display());
}

QString PrivateDisplay::errorString() const
{
    if (!server.isRunning())
        return server.errorString();
    return isReady() ? QString() : QStringLiteral("no connection to ") + server.display();
}
