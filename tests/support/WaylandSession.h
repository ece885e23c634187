#pragma once

#include "GnomeSessionBus.h"
#include "KWinControl.h"
#include "XServer.h"

#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <memory>
#include <sys/types.h>

// A Wayland session of one test's own, on real compositors that need no GPU and no display
// (the pixman renderer, headless outputs). Compositors refuse to run as root: they run as a
// user id of the test's own that no account has, so nothing is left behind. Programs reach
// the session through clientEnvironment(), which names no X display.
class WaylandSession {
public:
    enum class Compositor {
        // sway, with the layer shell; its outputs are windows of a second, headless sway, so
        // that a test can plug, resize and unplug them as a user does with screens.
        Sway,
        // sway whose one output is a window on an X server of its own, whose pointer moves
        // and clicks as xdotool says: sway makes no pointer without a device to have it from.
        SwayWithPointer,
        // weston's desktop: no layer shell.
        Weston,
        // GNOME's compositor, headless, on a session bus of its own with a stand-in for
        // GNOME's session manager, which runs no desktop here: no layer shell; its idle
        // monitor and remote-desktop input on that bus.
        Mutter,
        // GNOME Shell, headless, with a virtual monitor of each size (named Meta-0, Meta-1, ...),
        // on a session bus of its own and a stand-in for logind on a system bus of its own: no
        // layer shell. Its pictures, input and monitors through its D-Bus calls.
        GnomeShell,
        // KDE Plasma's KWin, with the layer shell, its virtual outputs all of the first
        // output's size, on a session bus of its own: input, outputs and pixels as its tools
        // reach them (KWinControl).
        KWin,
    };

    // The outputs' sizes, side by side from the left (weston and SwayWithPointer: the first
    // alone).
    WaylandSession(Compositor compositor, const QVector<QSize> &outputs);
    ~WaylandSession();

    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;

    // Why this machine cannot run the session (a missing program, not root), for a skip.
    static QString unavailable(Compositor compositor);

    bool isRunning() const { return error.isEmpty(); }
    QString errorString() const { return error; }

    QProcessEnvironment clientEnvironment() const;
    // Ends the compositor that the programs are clients of, as a session ends.
    void endCompositor();

    // Mutter only: GNOME's register of inhibitors holds the session awake, as a video player
    // asks it to, or lets it go again.
    bool holdAwake(bool held);

    // The outputs laid out anew, as the display settings do: each named one at its place and
    // turned by quarter turns clockwise; true once the compositor took the change. GnomeShell:
    // for the time being, the first one primary, a monitor left out switched off. sway and
    // KWin: turns from the unturned start, outputs left out stay as they are.
    struct OutputPlace {
        QString name;
        QPoint position;
        int quarterTurns = 0;
    };
    bool arrangeOutputs(const QVector<OutputPlace> &places);

    // sway only, as its tools and its IPC reach it; outputs(), firstOutput(), grab() and
    // unplugOutput() also GnomeShell, through its D-Bus calls, and KWin where said.
    // The outputs as they are now, by name, in the layout's coordinates (also KWin).
    QMap<QString, QRect> outputs() const;
    // The name of the output furthest left (of those at the top).
    QString firstOutput() const;
    // The application ids of the windows it manages (not the layer surfaces over them).
    QStringList windows() const;
    // The whole layout as the compositor shows it (grim; KWin: its screenshot).
    QImage grab() const;
    // One key press and release through a virtual keyboard (wtype; Mutter and GnomeShell:
    // their remote-desktop input, Escape, Shift_L or a character).
    bool pressKey(const QString &key) const;
    // SwayWithPointer and KWin: the pointer moved to a point of the layout, or a click there.
    bool movePointer(const QPoint &point) const;
    bool click() const;
    // A sway command (swaymsg).
    bool command(const QString &command) const;
    // Plugs in another output of the given size right of the others, named WL-N.
    QString plugOutput(const QSize &size);
    // GnomeShell and KWin too: its monitor is switched off.
    void unplugOutput(const QString &name);
    // Hides an output's window in the outer sway, or shows it again: the output then draws
    // nothing and asks its programs for no frames, as a display that sleeps.
    void hideOutput(const QString &name, bool hidden);

private:
    // sway and KWin: outputs' top lefts moved in the layout together, or an output turned by
    // a transform of wl_output (1: a quarter); true once the compositor took the change.
    bool moveOutputs(const QMap<QString, QPoint> &topLefts);
    bool rotateOutput(const QString &name, int transform);
    QString startProcess(QProcess &process, const QStringList &command,
                         const QProcessEnvironment &environment, const QString &runtimeDirectory,
                         const QString &readySocket);
    // Mutter and GnomeShell: the remote-desktop keyboard made, by a Shift; a problem, or "".
    QString startRemoteKeyboard() const;
    bool swaymsg(const QString &ipcSocket, const QString &command,
                 QByteArray *reply = nullptr) const;
    // What the inner sway answers to a query of this type (get_outputs, get_tree).
    QJsonDocument query(const QString &type) const;
    QString ipcSocketIn(const QString &runtimeDirectory) const;
    QString startSway(const QVector<QSize> &outputs);
    QString startWeston(const QSize &output);
    QString startSwayOnX(const QSize &output);
    QString startMutter(const QSize &output);
    QString startGnomeShell(const QVector<QSize> &outputs);
    QMap<QString, QRect> gnomeMonitors() const;
    QImage gnomeScreenshot() const;
    QString startKWin(const QVector<QSize> &outputs);
    bool pressKeyRemotely(const QString &key) const;
    bool xdotool(const QStringList &arguments) const;

    QTemporaryDir directory;
    uid_t userId = 0;
    std::unique_ptr<XServer> xServer;
    QProcess outer;
    QProcess inner;
    std::unique_ptr<GnomeSessionBus> gnomeBus;
    std::unique_ptr<PrivateBus> systemBus;
    bool gnomeShell = false;
    mutable QString remoteDesktop;
    std::unique_ptr<PrivateBus> kwinBus;
    std::unique_ptr<KWinControl> kwin;
    QString innerRuntime;
    QString outerRuntime;
    QString clientRuntime;
    QString socket;
    int nextOutputX = 0;
    int outputsMade = 0;
    QString error;
};
