/*
 * Drives a running KWin through a helper process that takes one command per line on its standard
 * input and answers each with one line. The command methods only compose the text; ask makes the
 * exchange, and done compares the answer with "ok". Answers carry no mark of their command, so
 * each must be read before the next command is sent. grab goes another way: it calls KWin over
 * D-Bus and receives the pixels through a pipe.
 */
#include "KWinControl.h"

#include "SkyvaneRun.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QVariantMap>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int answerTimeoutMs = 20000;

} // namespace

KWinControl::KWinControl(const QString &socket, uid_t user, const QDBusConnection &bus) : bus(bus)
{
    // It starts empty, so the helper sees these two variables and nothing of the test's own
    // session. For a socket /run/x/wayland-1 the runtime directory becomes /run/x.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(socket).path());
    helper.setProcessEnvironment(environment);
    // Error output goes to the test's own, so that standard output holds nothing but answers.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It goes with the test, also with one that aborts.
    helper.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(user),
                  QStringLiteral("--clear-groups"), QStringLiteral("--pdeathsig=TERM"),
                  QStringLiteral(KWIN_CONTROL)});
    // An empty command sends nothing and only reads the greeting. It has to be taken here, or the
    // first real command would get "ready" as its answer.
    const QString greeting = ask(QString());
    if (greeting != QLatin1String("ready"))
        error = QStringLiteral("the KWin control helper did not start: %1").arg(greeting);
}

KWinControl::~KWinControl()
{
    if (helper.state() != QProcess::NotRunning)
        endProcess(helper);
}

QString KWinControl::ask(const QString &command)
{
    if (!command.isEmpty())
        helper.write(command.toUtf8() + '\n');
    // Waits until a complete line is there, since an answer may arrive in pieces. If the helper
    // ends or stays silent for 20 s, whatever has arrived is returned, which done then takes for a
    // refusal unless it is "ok".
    while (!helper.canReadLine()) {
        if (helper.state() == QProcess::NotRunning || !helper.waitForReadyRead(answerTimeoutMs))
            return QString::fromUtf8(helper.readAll()).trimmed();
    }
    return QString::fromUtf8(helper.readLine()).trimmed();
}

QMap<QString, QRect> KWinControl::outputs()
{
    QMap<QString, QRect> found;
    const QStringList fields = ask(QStringLiteral("outputs")).split(QLatin1Char(' '));
    if (fields.value(0) != QLatin1String("ok"))
        return found;
    // Each output takes five fields: name, x, y, width and height. "ok A 0 0 800 600" gives 6
    // fields, so the loop runs for field 1 and stops at 6; an incomplete group at the end is left
    // out.
    for (int field = 1; field + 4 < fields.size(); field += 5)
        found.insert(fields.at(field),
                     QRect(fields.at(field + 1).toInt(), fields.at(field + 2).toInt(),
                           fields.at(field + 3).toInt(), fields.at(field + 4).toInt()));
    return found;
}

bool KWinControl::enableOutput(const QString &name, bool enabled)
{
    return done(QStringLiteral("enable %1 %2").arg(name).arg(enabled ? 1 : 0));
}

bool KWinControl::moveOutputs(const QMap<QString, QPoint> &topLefts)
{
    // All positions travel in one command, such as "position A 0 0 B 800 0", so the layout changes
    // as a whole and not output by output.
    QString command = QStringLiteral("position");
    for (auto output = topLefts.begin(); output != topLefts.end(); ++output)
        command += QStringLiteral(" %1 %2 %3").arg(output.key()).arg(output->x()).arg(output->y());
    return done(command);
}

bool KWinControl::rotateOutput(const QString &name, int transform)
{
    return done(QStringLiteral("transform %1 %2").arg(name).arg(transform));
}

bool KWinControl::pressKey(unsigned code)
{
    return done(QStringLiteral("key %1").arg(code));
}

bool KWinControl::movePointer(const QPoint &point)
{
    return done(QStringLiteral("pointer %1 %2").arg(point.x()).arg(point.y()));
}

bool KWinControl::click()
{
    return done(QStringLiteral("click"));
}

QImage KWinControl::grab() const
{
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of programs started meanwhile; a write end held there
    // would keep the reading below from ever seeing the end.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    QDBusMessage reply;
    {
        // The call carries a copy of the write end; the pixels end where every copy in this
        // process is closed, so none may outlive the call.
        QDBusMessage capture = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
        capture << QVariantMap() << QVariant::fromValue(QDBusUnixFileDescriptor(pipeEnds[1]));
        close(pipeEnds[1]);
        reply = bus.call(capture);
    }
    QByteArray pixels;
    char chunk[65536];
    // A result of 0 means that all write ends are closed and the image is complete. An interrupted
    // read is tried again; another error ends the loop, and the size check below decides about
    // what has arrived.
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno != EINTR)
            break;
        if (got > 0)
            pixels.append(chunk, int(got));
    }
    close(pipeEnds[0]);
    const auto results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    // The buffer must hold every row before QImage may read it: a stride of 7680 and 1080 rows
    // need 8294400 bytes. The product is taken in 64 bits so that it cannot overflow an int.
    if (reply.type() != QDBusMessage::ReplyMessage || width <= 0 ||
        pixels.size() < qint64(stride) * height)
        return {};
    // The QImage made from the buffer only refers to it, and pixels ends with this function, so a
    // deep copy is returned.
    return QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height, stride,
                  format)
        .copy();
}
