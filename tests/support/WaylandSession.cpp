/*
 * Runs a compositor for a test under a user id without an account, in a temporary directory, and
 * offers one set of calls to arrange its outputs, send input and take pictures. The constructor
 * checks the needed programs, makes the directories and hands over to the compositor's start
 * method, whose returned text, empty on success, becomes error. Later calls choose their tool by
 * the state that start left behind: gnomeShell, gnomeBus and kwin lead to D-Bus, a helper script
 * or KWinControl, and otherwise swaymsg, grim, wtype or xdotool do the work. The compositors run
 * through startProcess and are ended in the destructor.
 */
#include "WaylandSession.h"

#include "SkyvaneRun.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <functional>
#include <linux/input-event-codes.h>
#include <numeric>
#include <pwd.h>
#include <unistd.h>

namespace {

// For one compositor to put up its socket; startSway waits up to as long again for the outputs'
// sizes.
constexpr int startTimeoutMs = 20000;
constexpr int toolTimeoutMs = 20000;
// GNOME Shell draws on the processor, and takes many times longer to start on a loaded machine:
// 90 s were not enough once, beside the bench in a whole suite's run.
constexpr int shellStartTimeoutMs = 180000;
// Debian's own Python, which has the D-Bus module, whatever other Python comes first on PATH.
const QString debianPython = QStringLiteral("/usr/bin/python3");
const char *const kwinProgram = "/usr/bin/kwin_wayland";

// A user id that no account has: the compositors' files are the test's own, and nothing
// has to be made or removed in the system's account database.
uid_t unusedUserId()
{
    // Starting from the process id keeps tests that run at once mostly apart: process 12345 tries
    // 61345 first, then counts up past ids that have an account.
    for (uid_t id = 61000 + uid_t(getpid() % 1000);; ++id) {
        if (!getpwuid(id))
            return id;
    }
}

// mkpath makes missing parents too, but owner and mode are set on the last directory only. A
// caller that needs the parents owned as well has to make them one by one, as startGnomeShell
// does.
bool makeDirectory(const QString &path, uid_t owner)
{
    return QDir().mkpath(path) && chown(QFile::encodeName(path).constData(), owner, owner) == 0 &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Zero bytes written count as success, since startGnomeShell writes an empty file that matters
// only by being there.
bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text.toUtf8()) >= 0;
}

// Lays the outputs out in a row and leaves nextX at the row's right end, where plugOutput puts the
// next one. Sizes 800x600 and 640x480 from 0 give WL-1 at 0 and WL-2 at 800, and nextX ends at
// 1440. The names count from 1, as the nested sway names its outputs.
QString outputsConfig(const QVector<QSize> &sizes, int *nextX)
{
    QString config;
    for (int i = 0; i < sizes.size(); ++i) {
        config += QStringLiteral("output WL-%1 resolution %2x%3 position %4 0\n")
                      .arg(i + 1)
                      .arg(sizes.at(i).width())
                      .arg(sizes.at(i).height())
                      .arg(*nextX);
        *nextX += sizes.at(i).width();
    }
    return config;
}

// A rectangle as the compositors' tools write it: x, y, width and height.
QRect rectangleOf(const QJsonObject &object)
{
    return QRect(object.value(QStringLiteral("x")).toInt(),
                 object.value(QStringLiteral("y")).toInt(),
                 object.value(QStringLiteral("width")).toInt(),
                 object.value(QStringLiteral("height")).toInt());
}

} // namespace

// The reason why the compositor cannot run here, or empty when nothing is found missing. Only the
// first obstacle is named, in the order root, private bus, programs.
QString WaylandSession::unavailable(Compositor compositor)
{
    if (geteuid() != 0)
        return QStringLiteral("the compositors run as a user of the test's own, which takes root");
    QStringList programs{"setpriv", "sway", "swaymsg", "grim", "wtype"};
    if (compositor == Compositor::SwayWithPointer)
        programs += QStringList{"Xvfb", "xdotool"};
    else if (compositor == Compositor::Weston)
        programs = QStringList{"setpriv", "weston"};
    else if (compositor == Compositor::Mutter || compositor == Compositor::GnomeShell ||
             compositor == Compositor::KWin) {
        programs = QStringList{"setpriv", compositor == Compositor::Mutter       ? "mutter"
                                          : compositor == Compositor::GnomeShell ? "gnome-shell"
                                                                                 : kwinProgram};
        const QString busUnavailable = PrivateBus::unavailable();
        if (!busUnavailable.isEmpty())
            return busUnavailable;
    }
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral(
                       "%1 is not installed (Debian packages sway, grim, wtype, "
                       "weston, util-linux, xvfb, xdotool, mutter, gnome-shell, kwin-wayland)")
                .arg(program);
    }
    return {};
}

WaylandSession::WaylandSession(Compositor compositor, const QVector<QSize> &outputs)
    : directory(QCoreApplication::applicationDirPath() + QStringLiteral("/wayland-XXXXXX")),
      userId(unusedUserId())
{
    error = unavailable(compositor);
    if (!error.isEmpty())
        return;
    const QString home = directory.filePath(QStringLiteral("home"));
    // Separate runtime directories, because both sways of startSway listen on a socket named
    // wayland-1 and would collide in one. The client directory belongs to the test's own user, as
    // grim and wtype run under it; they reach the compositor by the full path in socket.
    outerRuntime = directory.filePath(QStringLiteral("outer"));
    innerRuntime = directory.filePath(QStringLiteral("inner"));
    clientRuntime = directory.filePath(QStringLiteral("client"));
    // The compositors' user must reach its files through the directory.
    if (!directory.isValid() ||
        chown(QFile::encodeName(directory.path()).constData(), userId, userId) != 0 ||
        !makeDirectory(home, userId) || !makeDirectory(outerRuntime, userId) ||
        !makeDirectory(innerRuntime, userId) || !makeDirectory(clientRuntime, getuid())) {
        error = QStringLiteral("cannot make the session's directories in %1").arg(directory.path());
        return;
    }
    switch (compositor) {
    case Compositor::Sway:
        error = startSway(outputs);
        break;
    case Compositor::SwayWithPointer:
        error = startSwayOnX(outputs.value(0));
        break;
    case Compositor::Weston:
        error = startWeston(outputs.value(0));
        break;
    case Compositor::Mutter:
        error = startMutter(outputs.value(0));
        break;
    case Compositor::GnomeShell:
        error = startGnomeShell(outputs);
        break;
    case Compositor::KWin:
        error = startKWin(outputs);
        break;
    }
}

WaylandSession::~WaylandSession()
{
    // The inner compositor goes first, since under startSway it is a client of the outer one. Both
    // are ended here, before the members are destroyed, so that the buses, the X server and the
    // directory they use are still there meanwhile.
    endProcess(inner);
    endProcess(outer);
}

// Starts command as userId and returns an empty text once readySocket exists in runtimeDirectory.
// On timeout or an early exit the process is ended, and the text carries the last of its output.
QString WaylandSession::startProcess(QProcess &process, const QStringList &command,
                                     const QProcessEnvironment &environment,
                                     const QString &runtimeDirectory, const QString &readySocket)
{
    // The caller's environment is the base, not the test's, so a DISPLAY or WAYLAND_DISPLAY of the
    // desktop the test was started from does not reach the compositor. The three values here
    // replace the caller's.
    QProcessEnvironment full = environment;
    full.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    full.insert(QStringLiteral("HOME"), directory.filePath(QStringLiteral("home")));
    full.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory);
    process.setProcessEnvironment(full);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(directory.path());
    // The compositor goes with the test, also with one that aborts.
    process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(userId),
                                                         QStringLiteral("--regid=%1").arg(userId),
                                                         QStringLiteral("--clear-groups"),
                                                         QStringLiteral("--pdeathsig=TERM")} +
                                                 command);
    QElapsedTimer waited;
    waited.start();
    const QString socketPath = runtimeDirectory + QLatin1Char('/') + readySocket;
    while (waited.elapsed() < startTimeoutMs && process.state() != QProcess::NotRunning) {
        // A sway counts as started only with its IPC socket as well, because swaymsg needs it
        // right after. Other commands, KWin's full path among them, are judged by the Wayland
        // socket alone.
        const bool ipcReady =
            command.first() != QLatin1String("sway") || !ipcSocketIn(runtimeDirectory).isEmpty();
        if (QFile::exists(socketPath) && ipcReady)
            return {};
        // Serves as the pause and also lets QProcess take in output and notice an exit without an
        // event loop; with a plain sleep, state() would stay at running after the compositor had
        // died.
        process.waitForFinished(100);
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed().right(600);
    endProcess(process);
    return QStringLiteral("%1 did not start within %2 s: %3")
        .arg(command.first())
        .arg(startTimeoutMs / 1000)
        .arg(output);
}

// Nests two sways: the outer one has a headless output, and the inner one shows its outputs there
// as windows. That is what lets unplugOutput and hideOutput act on an output from outside, by
// closing or hiding its window. The outer must be up first, as the inner connects to its socket.
QString WaylandSession::startSway(const QVector<QSize> &outputSizes)
{
    // The outer sway shows each output of the inner one as a window of the output's own size.
    const QString outerConfig = directory.filePath(QStringLiteral("outer.conf"));
    const QString innerConfig = directory.filePath(QStringLiteral("inner.conf"));
    if (!writeFile(outerConfig, QStringLiteral("xwayland disable\n"
                                               "output HEADLESS-1 resolution 1280x720\n"
                                               "default_floating_border none\n"
                                               "for_window [app_id=\".*\"] floating enable\n")) ||
        !writeFile(innerConfig,
                   QStringLiteral("xwayland disable\n") + outputsConfig(outputSizes, &nextOutputX)))
        return QStringLiteral("cannot write the compositors' configuration");
    outputsMade = outputSizes.size();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    QProcessEnvironment outerEnvironment = environment;
    outerEnvironment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    outerEnvironment.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("1"));
    QString problem =
        startProcess(outer, {QStringLiteral("sway"), QStringLiteral("-c"), outerConfig},
                     outerEnvironment, outerRuntime, QStringLiteral("wayland-1"));
    if (!problem.isEmpty())
        return problem;
    QProcessEnvironment innerEnvironment = environment;
    innerEnvironment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("wayland"));
    innerEnvironment.insert(QStringLiteral("WLR_WL_OUTPUTS"), QString::number(outputSizes.size()));
    // A full path, because XDG_RUNTIME_DIR of the inner sway is its own directory, where the
    // outer's socket is not.
    innerEnvironment.insert(QStringLiteral("WAYLAND_DISPLAY"), outerRuntime + "/wayland-1");
    problem = startProcess(inner, {QStringLiteral("sway"), QStringLiteral("-c"), innerConfig},
                           innerEnvironment, innerRuntime, QStringLiteral("wayland-1"));
    if (!problem.isEmpty())
        return problem;
    socket = innerRuntime + QStringLiteral("/wayland-1");
    // Ready once every output has the size it was given.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < startTimeoutMs) {
        // The socket can be there before the configured sizes hold, so the outputs are asked for
        // until their number and sizes fit. Names and positions are not compared.
        const QList<QRect> shown = outputs().values();
        const bool allSized =
            shown.size() == outputSizes.size() &&
            std::all_of(outputSizes.begin(), outputSizes.end(), [&](const QSize &size) {
                return std::any_of(shown.begin(), shown.end(),
                                   [&](const QRect &output) { return output.size() == size; });
            });
        if (allSized)
            return {};
        QThread::msleep(100);
    }
    return QStringLiteral("the nested sway's outputs did not take their sizes");
}

// Runs one sway as a window on an X server of the output's size, so that xdotool's moves and
// clicks reach sway as a real pointer's would. Equal sizes let movePointer pass its coordinates on
// unchanged.
QString WaylandSession::startSwayOnX(const QSize &output)
{
    xServer = std::make_unique<XServer>(output);
    if (!xServer->isRunning())
        return xServer->errorString();
    const QString config = directory.filePath(QStringLiteral("sway.conf"));
    if (!writeFile(config, QStringLiteral("xwayland disable\noutput X11-1 resolution %1x%2\n")
                               .arg(output.width())
                               .arg(output.height())))
        return QStringLiteral("cannot write the compositor's configuration");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("x11"));
    environment.insert(QStringLiteral("WLR_X11_OUTPUTS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISPLAY"), xServer->display());
    socket = innerRuntime + QStringLiteral("/wayland-1");
    return startProcess(inner, {QStringLiteral("sway"), QStringLiteral("-c"), config}, environment,
                        innerRuntime, QStringLiteral("wayland-1"));
}

// For sessions from startSwayOnX, which alone sets xServer. DISPLAY is overwritten in either case,
// so the tool is not pointed at the display the test itself runs on. A tool that cannot be
// started, overruns its time or exits with an error gives false.
bool WaylandSession::xdotool(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xServer ? xServer->display() : QString());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(toolTimeoutMs) && process.exitCode() == 0;
}

bool WaylandSession::movePointer(const QPoint &point) const
{
    if (kwin)
        return kwin->movePointer(point);
    // The output's window lies at the X screen's top left.
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

bool WaylandSession::click() const
{
    if (kwin)
        return kwin->click();
    return xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// Weston gets its one output from the command line and is given no configuration file or bus. An
// idle time of 0 turns off its idle fading, which would otherwise blank the output during a long
// test.
QString WaylandSession::startWeston(const QSize &output)
{
    socket = innerRuntime + QStringLiteral("/wayland-1");
    return startProcess(inner,
                        {QStringLiteral("weston"), QStringLiteral("--backend=headless-backend.so"),
                         QStringLiteral("--width=%1").arg(output.width()),
                         QStringLiteral("--height=%1").arg(output.height()),
                         QStringLiteral("--idle-time=0"), QStringLiteral("--socket=wayland-1")},
                        QProcessEnvironment(), innerRuntime, QStringLiteral("wayland-1"));
}

// Ends the compositor that clients are connected to, as if it had gone away under them. An outer
// sway runs on until the destructor.
void WaylandSession::endCompositor()
{
    endProcess(inner);
}

QString WaylandSession::startMutter(const QSize &output)
{
    gnomeBus = std::make_unique<GnomeSessionBus>();
    if (!gnomeBus->problem().isEmpty())
        return gnomeBus->problem();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gnomeBus->address());
    socket = innerRuntime + QStringLiteral("/wayland-1");
    const QString problem = startProcess(
        inner,
        {QStringLiteral("mutter"), QStringLiteral("--headless"), QStringLiteral("--wayland"),
         QStringLiteral("--no-x11"), QStringLiteral("--virtual-monitor"),
         QStringLiteral("%1x%2").arg(output.width()).arg(output.height()),
         QStringLiteral("--wayland-display=wayland-1")},
        environment, innerRuntime, QStringLiteral("wayland-1"));
    if (!problem.isEmpty())
        return problem;
    // The socket alone does not mean that these names are on the bus yet, and startRemoteKeyboard
    // calls the second of them at once.
    for (const QString &service : {QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                   QStringLiteral("org.gnome.Mutter.RemoteDesktop")}) {
        if (!gnomeBus->waitForService(service, inner))
            return QStringLiteral("mutter did not offer %1 on its session bus").arg(service);
    }
    return startRemoteKeyboard();
}

QString WaylandSession::startGnomeShell(const QVector<QSize> &outputSizes)
{
    // outputs(), grab(), arrangeOutputs and unplugOutput choose the shell's way by this flag.
    // gnomeBus could not serve for that, as startMutter sets it too.
    gnomeShell = true;
    gnomeBus = std::make_unique<GnomeSessionBus>();
    if (!gnomeBus->problem().isEmpty())
        return gnomeBus->problem();
    // The shell takes its seat from logind, which runs no session here.
    systemBus = std::make_unique<PrivateBus>();
    systemBus->startMock(
        QStringLiteral("org.freedesktop.login1"),
        {QStringLiteral("--system"), QStringLiteral("--template"), QStringLiteral("logind")});
    if (!systemBus->problem().isEmpty())
        return systemBus->problem();
    // Its notice that the screen cannot be locked without GNOME's display manager shows once
    // for each user, over the first output: as shown already.
    QString data = directory.filePath(QStringLiteral("home"));
    // One level at a time, since makeDirectory gives only the last directory to the user: .local
    // made as a mere parent would stay the test's, and the shell could not write there.
    for (const char *part : {"/.local", "/share", "/gnome-shell"}) {
        data += QLatin1String(part);
        if (!makeDirectory(data, userId))
            return QStringLiteral("cannot make the shell's data directory");
    }
    if (!writeFile(data + QStringLiteral("/lock-warning-shown"), QString()))
        return QStringLiteral("cannot write the shell's data");

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gnomeBus->address());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus->address());
    QStringList command{QStringLiteral("gnome-shell"), QStringLiteral("--headless"),
                        QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                        QStringLiteral("--wayland-display=wayland-1")};
    for (const QSize &size : outputSizes)
        command += {QStringLiteral("--virtual-monitor"),
                    QStringLiteral("%1x%2").arg(size.width()).arg(size.height())};
    socket = innerRuntime + QStringLiteral("/wayland-1");
    const QString problem =
        startProcess(inner, command, environment, innerRuntime, QStringLiteral("wayland-1"));
    if (!problem.isEmpty())
        return problem;

    // The shell starts in its overview, where windows show as small pictures: it is left as
    // a user leaves it, once it has shown.
    const QString shell = QStringLiteral("org.gnome.Shell");
    // Asks the shell for its OverviewActive property. An error reply, as before the shell has
    // taken its name on the bus, holds no variant and comes out as false, so the loop below simply
    // goes on waiting.
    const auto overviewShows = [this, &shell] {
        const QDBusMessage reply = gnomeBus->connection().call(
            QDBusMessage::createMethodCall(shell, QStringLiteral("/org/gnome/Shell"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"))
                << shell << QStringLiteral("OverviewActive"),
            QDBus::Block, toolTimeoutMs);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    };
    QElapsedTimer waited;
    waited.start();
    // Waiting for the overview first matters: false also means that the shell is not answering
    // yet, and a request to close it sent then would be lost. The same clock runs on through the
    // closing below.
    while (!overviewShows()) {
        if (waited.elapsed() > shellStartTimeoutMs || inner.state() == QProcess::NotRunning)
            return QStringLiteral("gnome-shell did not show its overview within %1 s: %2")
                .arg(shellStartTimeoutMs / 1000)
                .arg(QString::fromLocal8Bit(inner.readAll()).trimmed().right(600));
        QThread::msleep(200);
    }
    gnomeBus->connection().call(
        QDBusMessage::createMethodCall(shell, QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Set"))
            << shell << QStringLiteral("OverviewActive")
            << QVariant::fromValue(QDBusVariant(false)),
        QDBus::Block, toolTimeoutMs);
    while (overviewShows()) {
        if (waited.elapsed() > shellStartTimeoutMs)
            return QStringLiteral("gnome-shell's overview did not close");
        QThread::msleep(200);
    }
    // The shell takes pictures only for the few programs it knows, by their names on the
    // bus: its own screenshot tool's is the test's.
    if (!gnomeBus->connection().registerService(QStringLiteral("org.gnome.Screenshot")))
        return QStringLiteral("cannot take the screenshot tool's name on the session bus");
    return startRemoteKeyboard();
}

QString WaylandSession::startRemoteKeyboard() const
{
    // The remote-desktop input's keyboard exists once it has typed: a Shift now, so that a
    // program started later has the keyboard from its start, and no key it is sent goes
    // before the keyboard (the saver then saw an Escape's release without its press).
    if (!pressKeyRemotely(QStringLiteral("Shift_L")))
        return QStringLiteral("the compositor's remote-desktop input did not start");
    return {};
}

// Gets the layout from a helper script, which prints a list of objects with name, x, y, width and
// height. A timeout or unreadable output gives an empty map.
QMap<QString, QRect> WaylandSession::gnomeMonitors() const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(debianPython,
                  {QStringLiteral(SKYVANE_SOURCE_DIR "/tests/fixtures/gnome_monitors.py"),
                   QStringLiteral("list")});
    QMap<QString, QRect> found;
    if (!process.waitForFinished(toolTimeoutMs))
        return found;
    const QJsonArray list = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    for (const QJsonValue &value : list) {
        const QJsonObject monitor = value.toObject();
        found.insert(monitor.value(QStringLiteral("name")).toString(), rectangleOf(monitor));
    }
    return found;
}

// Outside GNOME Shell, moves come first and turns after, so a failure can leave part of the
// arrangement done; GNOME Shell gets the whole layout in one command.
bool WaylandSession::arrangeOutputs(const QVector<OutputPlace> &places)
{
    if (!gnomeShell) {
        // Only what changes: KWin waits for each change it is asked for.
        const QMap<QString, QRect> now = outputs();
        QMap<QString, QPoint> moves;
        for (const OutputPlace &place : places) {
            if (now.value(place.name).topLeft() != place.position)
                moves.insert(place.name, place.position);
        }
        if (!moves.isEmpty() && !moveOutputs(moves))
            return false;
        // Zero quarter turns skip the output, so one turned earlier stays turned; rotateOutput
        // with 0 turns it back.
        return std::all_of(places.begin(), places.end(), [this](const OutputPlace &place) {
            return place.quarterTurns == 0 || rotateOutput(place.name, place.quarterTurns);
        });
    }
    // The complete layout goes in one command, each place as name:x:y:turns, so 800,0 with one
    // quarter turn ends in :800:0:1. An output not in places is left out of the layout, which is
    // how unplugOutput removes one.
    QStringList arguments{QStringLiteral(SKYVANE_SOURCE_DIR "/tests/fixtures/gnome_monitors.py"),
                          QStringLiteral("apply")};
    for (const OutputPlace &place : places)
        arguments += QStringLiteral("%1:%2:%3:%4")
                         .arg(place.name)
                         .arg(place.position.x())
                         .arg(place.position.y())
                         .arg(place.quarterTurns);
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(debianPython, arguments);
    return process.waitForFinished(toolTimeoutMs) && process.exitCode() == 0;
}

QImage WaylandSession::gnomeScreenshot() const
{
    // Written by the shell's user, in its home.
    const QString file = directory.filePath(QStringLiteral("home/screenshot.png"));
    const QString service = QStringLiteral("org.gnome.Shell.Screenshot");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Shell/Screenshot"),
                                       service, QStringLiteral("Screenshot"));
    call << false << false << file;
    // Goes over the connection that took org.gnome.Screenshot's name in startGnomeShell, as the
    // shell judges the caller by it. The picture stays null when the call fails or reports no
    // success.
    const QDBusMessage reply = gnomeBus->connection().call(call, QDBus::Block, toolTimeoutMs);
    QImage picture;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool())
        picture.load(file);
    // Removed either way, so that a later call does not load an old picture.
    QFile::remove(file);
    return picture;
}

QString WaylandSession::startKWin(const QVector<QSize> &outputs)
{
    // The installed program has a file capability, which a container refuses to give: a copy
    // without it runs.
    const QString program = directory.filePath(QStringLiteral("kwin_wayland"));
    // QFile::copy takes content and permissions, but not the extended attribute that holds the
    // capability.
    if (!QFile::copy(QString::fromLatin1(kwinProgram), program))
        return QStringLiteral("cannot copy %1 into %2").arg(kwinProgram, directory.path());
    kwinBus = std::make_unique<PrivateBus>();
    if (!kwinBus->problem().isEmpty())
        return kwinBus->problem();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), kwinBus->address());
    // Tools may give input and take pictures without the desktop's consent.
    environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    socket = innerRuntime + QStringLiteral("/wayland-1");
    // One size serves all outputs, as --width and --height are given once; further sizes in the
    // list only add to the count.
    const QSize size = outputs.value(0);
    const QString problem = startProcess(
        inner,
        {program, QStringLiteral("--virtual"), QStringLiteral("--output-count"),
         QString::number(outputs.size()), QStringLiteral("--width"), QString::number(size.width()),
         QStringLiteral("--height"), QString::number(size.height()), QStringLiteral("--socket"),
         QStringLiteral("wayland-1"), QStringLiteral("--no-lockscreen"),
         QStringLiteral("--no-global-shortcuts"), QStringLiteral("--no-kactivities")},
        environment, innerRuntime, QStringLiteral("wayland-1"));
    if (!problem.isEmpty())
        return problem;
    // Its screenshot call comes with its effects, after the socket.
    if (!kwinBus->waitForService(QStringLiteral("org.kde.KWin"), inner))
        return QStringLiteral("kwin_wayland did not offer org.kde.KWin on its session bus");
    // Made once the socket and the service are there, since it is given the socket's path and the
    // bus connection. From here on, a set kwin takes over pointer, keys, pictures and the output
    // calls.
    kwin = std::make_unique<KWinControl>(socket, userId, kwinBus->connection());
    if (!kwin->problem().isEmpty())
        return kwin->problem();
    return kwin->outputs().size() == outputs.size()
               ? QString()
               : QStringLiteral("kwin_wayland did not make %1 outputs").arg(outputs.size());
}

bool WaylandSession::holdAwake(bool held)
{
    return gnomeBus && gnomeBus->holdAwake(held);
}

// The test's own environment with the session put in its place. A session has at most one of the
// two buses, so the two blocks below do not overwrite each other.
QProcessEnvironment WaylandSession::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing X11 to fall back on; the program picks its platform itself.
    for (const char *name : {"DISPLAY", "XSCREENSAVER_WINDOW", "QT_QPA_PLATFORM",
                             "QT_WAYLAND_SHELL_INTEGRATION", "SWAYSOCK"})
        environment.remove(QString::fromLatin1(name));
    // A full path, which libwayland uses as it is; a bare name would be looked up in
    // XDG_RUNTIME_DIR, here the client's own directory without a compositor socket.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientRuntime);
    // GNOME's session: its bus, and its name, by which programs know its settings.
    if (gnomeBus) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), gnomeBus->address());
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    }
    // KDE Plasma's, likewise.
    if (kwinBus) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), kwinBus->address());
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    }
    return environment;
}

// Sway puts its user and process ids into the socket's name, so it is found by pattern, anew on
// each call. Empty while there is none, which startProcess takes as not ready.
QString WaylandSession::ipcSocketIn(const QString &runtimeDirectory) const
{
    // QDir lists sockets only with the System filter.
    const QStringList sockets =
        QDir(runtimeDirectory).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    return sockets.isEmpty() ? QString() : runtimeDirectory + QLatin1Char('/') + sockets.first();
}

bool WaylandSession::swaymsg(const QString &ipcSocket, const QString &command,
                             QByteArray *reply) const
{
    QProcess process;
    process.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-s"), ipcSocket, QStringLiteral("-r"), command});
    if (!process.waitForFinished(toolTimeoutMs) || process.exitCode() != 0)
        return false;
    if (reply)
        *reply = process.readAllStandardOutput();
    return true;
}

// Sway gets one command for each output, and the first refusal stops the rest, with earlier
// outputs already moved.
bool WaylandSession::moveOutputs(const QMap<QString, QPoint> &topLefts)
{
    if (kwin)
        return kwin->moveOutputs(topLefts);
    for (auto output = topLefts.begin(); output != topLefts.end(); ++output) {
        if (!command(QStringLiteral("output %1 position %2 %3")
                         .arg(output.key())
                         .arg(output->x())
                         .arg(output->y())))
            return false;
    }
    return true;
}

// transform counts quarter turns, while sway wants degrees: 1 becomes 90 and 3 becomes 270, and 0
// is written as normal.
bool WaylandSession::rotateOutput(const QString &name, int transform)
{
    if (kwin)
        return kwin->rotateOutput(name, transform);
    return command(QStringLiteral("output %1 transform %2")
                       .arg(name, transform == 0 ? QStringLiteral("normal")
                                                 : QString::number(transform * 90)));
}

bool WaylandSession::command(const QString &text) const
{
    return swaymsg(ipcSocketIn(innerRuntime), text);
}

// The topmost output, and the leftmost of those at one height: of outputs at 800,0 and 0,600 the
// first wins, as y is compared before x. A QMap iterator dereferences to the value, so the
// comparison sees rectangles. Empty without outputs.
QString WaylandSession::firstOutput() const
{
    const QMap<QString, QRect> now = outputs();
    const auto first = std::min_element(now.begin(), now.end(), [](const QRect &a, const QRect &b) {
        return std::make_pair(a.y(), a.x()) < std::make_pair(b.y(), b.x());
    });
    return first == now.end() ? QString() : first.key();
}

// A failure gives a null document, whose array or object is empty, so callers see no outputs or
// windows instead of an error.
QJsonDocument WaylandSession::query(const QString &type) const
{
    QProcess process;
    process.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), ipcSocketIn(innerRuntime),
                                              QStringLiteral("-r"), QStringLiteral("-t"), type});
    if (!process.waitForFinished(toolTimeoutMs))
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

// Names with their rectangles in the compositor's layout. Empty can mean a failed query as well as
// no outputs, so startSway, while waiting, just asks again.
QMap<QString, QRect> WaylandSession::outputs() const
{
    if (gnomeShell)
        return gnomeMonitors();
    if (kwin)
        return kwin->outputs();
    QMap<QString, QRect> found;
    const QJsonArray list = query(QStringLiteral("get_outputs")).array();
    for (const QJsonValue &value : list) {
        const QJsonObject output = value.toObject();
        if (!output.value(QStringLiteral("active")).toBool())
            continue;
        found.insert(output.value(QStringLiteral("name")).toString(),
                     rectangleOf(output.value(QStringLiteral("rect")).toObject()));
    }
    return found;
}

namespace {

// Walks sway's tree depth first. Nodes without an app_id, such as outputs and workspaces, only
// pass the walk on to their children. Floating windows hang under their own key and would be
// missed without it.
void collectApplicationIds(const QJsonObject &node, QStringList *ids)
{
    const QString id = node.value(QStringLiteral("app_id")).toString();
    if (!id.isEmpty())
        ids->append(id);
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collectApplicationIds(child.toObject(), ids);
}

} // namespace

// One entry for each window that has an id, so a program with two windows appears twice.
QStringList WaylandSession::windows() const
{
    QStringList ids;
    collectApplicationIds(query(QStringLiteral("get_tree")).object(), &ids);
    return ids;
}

QImage WaylandSession::grab() const
{
    if (gnomeShell)
        return gnomeScreenshot();
    if (kwin)
        return kwin->grab();
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("grim"),
                  {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-l"),
                   QStringLiteral("0"), QStringLiteral("-")});
    if (!process.waitForFinished(toolTimeoutMs) || process.exitCode() != 0)
        return {};
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

// Presses and releases one key. Mutter and GNOME Shell both have gnomeBus and take it over D-Bus;
// with KWin, keys other than Escape give false; otherwise wtype sends it.
bool WaylandSession::pressKey(const QString &key) const
{
    if (gnomeBus)
        return pressKeyRemotely(key);
    // KWin: Escape's key, by its Linux input code.
    if (kwin)
        return key == QLatin1String("Escape") && kwin->pressKey(KEY_ESC);
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    // The compositor hands its seat a keyboard only once a keyboard exists: the program
    // learns of it a moment after the virtual keyboard is made, and only then gets keys.
    process.start(QStringLiteral("wtype"),
                  {QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("-k"), key});
    return process.waitForFinished(toolTimeoutMs) && process.exitCode() == 0;
}

// Sends a press and a release as keysyms. Only Escape and Shift_L are known by name; of other
// texts the first character's code is sent, so q gives 0x71, and key must not be empty.
bool WaylandSession::pressKeyRemotely(const QString &key) const
{
    const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    const QString sessionInterface = service + QStringLiteral(".Session");
    QDBusConnection bus = gnomeBus->connection();
    // One remote-desktop session for the whole run: it lives as long as this connection.
    if (remoteDesktop.isEmpty()) {
        const QDBusMessage created = bus.call(QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service,
            QStringLiteral("CreateSession")));
        const QString path = created.arguments().value(0).value<QDBusObjectPath>().path();
        if (created.type() != QDBusMessage::ReplyMessage || path.isEmpty() ||
            bus.call(QDBusMessage::createMethodCall(service, path, sessionInterface,
                                                    QStringLiteral("Start")))
                    .type() != QDBusMessage::ReplyMessage)
            return false;
        // Kept only after Start succeeded, so a failed attempt is followed by a new session on the
        // next press.
        remoteDesktop = path;
    }
    // X keysyms: Escape's and Shift's own, and a Latin-1 character's code.
    const uint keysym = key == QLatin1String("Escape")    ? 0xff1bu
                        : key == QLatin1String("Shift_L") ? 0xffe1u
                                                          : key.at(0).unicode();
    for (const bool pressed : {true, false}) {
        QDBusMessage press = QDBusMessage::createMethodCall(
            service, remoteDesktop, sessionInterface, QStringLiteral("NotifyKeyboardKeysym"));
        press << keysym << pressed;
        if (bus.call(press).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

// Adds an output to startSway's inner sway at the right end of the row. unplugOutput does not
// lower the count, so names are not used again: after WL-1 and WL-2, together 1440 wide, a 1024
// wide output becomes WL-3 at 1440, and the next goes to 2464. Returns without waiting for the
// output to show.
QString WaylandSession::plugOutput(const QSize &size)
{
    const QString name = QStringLiteral("WL-%1").arg(++outputsMade);
    // Set for the name before the output exists, so that it appears with its size and place
    // already; create_output is given neither.
    command(QStringLiteral("output %1 resolution %2x%3 position %4 0")
                .arg(name)
                .arg(size.width())
                .arg(size.height())
                .arg(nextOutputX));
    nextOutputX += size.width();
    command(QStringLiteral("create_output"));
    return name;
}

void WaylandSession::unplugOutput(const QString &name)
{
    if (kwin) {
        kwin->enableOutput(name, false);
        return;
    }
    if (gnomeShell) {
        QMap<QString, QRect> left = outputs();
        left.remove(name);
        // The shell takes only a layout that starts at the top left.
        const QRect layout = std::accumulate(left.begin(), left.end(), QRect(), std::bit_or<>());
        // Positions are moved by the layout's corner: with 800,0 and 1440,0 left, the joined
        // rectangle starts at 800,0, and they go to 0,0 and 640,0. The null rectangle the union
        // starts from adds nothing to it.
        QVector<OutputPlace> places;
        for (auto output = left.begin(); output != left.end(); ++output)
            places.append({output.key(), output.value().topLeft() - layout.topLeft()});
        arrangeOutputs(places);
        return;
    }
    // Its window in the outer sway closes, as a screen's cable is pulled.
    swaymsg(ipcSocketIn(outerRuntime), QStringLiteral("[title=\"wlroots - %1\"] kill").arg(name));
}

// The window goes to the outer sway's scratchpad and back but is not closed, so the inner sway
// keeps the output, unlike after unplugOutput. This needs a session from startSway, the one with
// an outer sway.
void WaylandSession::hideOutput(const QString &name, bool hidden)
{
    swaymsg(ipcSocketIn(outerRuntime), QStringLiteral("[title=\"wlroots - %1\"] %2")
                                           .arg(name, hidden ? QStringLiteral("move scratchpad")
                                                             : QStringLiteral("scratchpad show")));
}
