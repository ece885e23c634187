/*
 * Starts the X server and then sets the wine prefix up on it; if the server fails, the constructor
 * stops there and error holds the reason.
 */
#include "WineDisplay.h"

WineDisplay::WineDisplay(const QSize &screenSize) : server(screenSize)
{
    if (!server.isRunning()) {
        error = QStringLiteral("no X server: ") + server.errorString();
        return;
    }
    QString prefixError;
    if (!winePrefix.initialise(server.display(), &prefixError))
        error = QStringLiteral("no wine prefix: ") + prefixError;
}

int WineDisplay::run(const QStringList &arguments, int timeoutMs, QByteArray *output) const
{
    return winePrefix.run(server.display(), arguments, timeoutMs, output);
}
