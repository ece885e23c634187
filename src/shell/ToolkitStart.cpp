#include "ToolkitStart.h"

#include "WindowSystem.h"

#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ToolkitStart {

const char displayLostLine[] = "Skyvane: the display went away\n";

void endForLostDisplay()
{
    // The toolkit's reader thread and the main thread may both notice the loss at once: the
    // line is said by the first of them alone.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fputs(displayLostLine, stderr);
        std::fflush(stderr);
    }
    std::_Exit(1);
}

namespace {

struct HeldMessage {
    QtMsgType type;
    QString text;
};

QtMessageHandler toolkitHandler = nullptr;
// The toolkit's X reader thread may report while the application object is made.
QMutex heldMessagesLock;
QVector<HeldMessage> heldMessages;

// "The X11 connection broke (error 1). Did the X11 server die?", and Wayland's alike: the
// toolkit exit()s after it, or leaves it to Xlib, which prints its own and exit()s too.
bool connectionBroke(const QString &message)
{
    return message.contains(QLatin1String("connection broke"));
}

void holdOrEnd(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (connectionBroke(message))
        endForLostDisplay();
    const QMutexLocker lock(&heldMessagesLock);
    if (type != QtFatalMsg) {
        heldMessages.append({type, message});
        return;
    }
    // The toolkit's own warning says what it could not reach ("could not connect to
    // display :5"); its fatal message only advises reinstalling.
    const QString reason = heldMessages.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0)
                                                  : heldMessages.first().text;
    std::fprintf(stderr, "Skyvane: cannot show any window: %s\n", qUtf8Printable(reason));
    std::fflush(stderr);
    std::_Exit(1);
}

void passOn(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // On X11 any complaint once the display has gone is about that.
    if (connectionBroke(message) || WindowSystem::displayLost())
        endForLostDisplay();
    toolkitHandler(type, context, message);
}

} // namespace

void guard()
{
    toolkitHandler = qInstallMessageHandler(holdOrEnd);
}

void release()
{
    qInstallMessageHandler(passOn);
    // A report that came in just before the handler was given back is among these.
    const QMutexLocker lock(&heldMessagesLock);
    for (const HeldMessage &message : qAsConst(heldMessages))
        qt_message_output(message.type, QMessageLogContext(), message.text);
    heldMessages.clear();
}

QString platformShortcoming()
{
    const QString platform = QGuiApplication::platformName();
    // Below 16 bits per pixel (8-bit colour-mapped X screens) the toolkit paints nothing,
    // not even a dialog, and its style code crashes trying.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (platform == QLatin1String("xcb") && screen && screen->depth() < 16)
        return QStringLiteral("the X screen has %1 bits per pixel, where the toolkit can draw "
                              "no window")
            .arg(screen->depth());
    if (!WindowSystem::ownConnectionMade())
        return QStringLiteral("the X server takes no second connection from the program (it "
                              "may be at its limit of clients)");
    const QStringList withoutScreenOrInput = {
        QStringLiteral("offscreen"), QStringLiteral("minimal"), QStringLiteral("minimalegl")};
    if (!withoutScreenOrInput.contains(platform))
        return QString();
    return QStringLiteral("the platform \"%1\" shows no windows and takes no input").arg(platform);
}

} // namespace ToolkitStart
