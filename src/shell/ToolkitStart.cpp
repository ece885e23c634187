#include "ToolkitStart.h"

#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <QStringList>
#include <QVector>
#include <cstdio>
#include <cstdlib>

namespace ToolkitStart {

namespace {

struct HeldMessage {
    QtMsgType type;
    QString text;
};

QtMessageHandler toolkitHandler = nullptr;
// The toolkit's X reader thread may report while the application object is made.
QMutex heldMessagesLock;
QVector<HeldMessage> heldMessages;

void holdOrEnd(QtMsgType type, const QMessageLogContext &, const QString &message)
{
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

} // namespace

void guard()
{
    toolkitHandler = qInstallMessageHandler(holdOrEnd);
}

void release()
{
    qInstallMessageHandler(toolkitHandler);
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
    const QStringList withoutScreenOrInput = {
        QStringLiteral("offscreen"), QStringLiteral("minimal"), QStringLiteral("minimalegl")};
    if (!withoutScreenOrInput.contains(platform))
        return QString();
    return QStringLiteral("the platform \"%1\" shows no windows and takes no input").arg(platform);
}

} // namespace ToolkitStart
