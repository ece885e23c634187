#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <sys/types.h>

// What a test does to a running KWin as its user would, through KWin's own ways for tools:
// keys and the pointer through its fake-input protocol (it offers no virtual keyboard),
// outputs switched off, moved and rotated through its output-management protocol (as the
// display settings do), and the whole desktop's pixels through its screenshot call on the
// session bus. KWin offers fake input only to programs of its own user: the protocols are
// spoken by a helper (helpers/kwin_control.cpp) that runs as that user for the session's
// whole life, a keyboard and a pointer that stay, as a user's do.
class KWinControl {
public:
    // socket: the compositor's Wayland socket; user: the compositor's; bus: a connection to
    // its session bus.
    KWinControl(const QString &socket, uid_t user, const QDBusConnection &bus);
    ~KWinControl();

    KWinControl(const KWinControl &) = delete;
    KWinControl &operator=(const KWinControl &) = delete;

    // Empty once the helper is connected with every protocol it needs; otherwise why not.
    QString problem() const { return error; }

    // The outputs switched on, by name, in the layout's coordinates (rotation and scale
    // applied), as the compositor tells them now.
    QMap<QString, QRect> outputs();
    // Switches an output on or off, moves outputs' top lefts at once, or rotates one (a
    // transform of wl_output: 0 normal, 1 a quarter turn, ...). False when the compositor
    // refused.
    bool enableOutput(const QString &name, bool enabled);
    bool moveOutputs(const QMap<QString, QPoint> &topLefts);
    bool rotateOutput(const QString &name, int transform);

    // One press and release of a key, by its Linux input code (KEY_ESC, ...).
    bool pressKey(unsigned code);
    // The pointer to a point of the layout, or a click of the left button where it is.
    bool movePointer(const QPoint &point);
    bool click();

    // The whole desktop as the compositor shows it, its top left at the layout's.
    QImage grab() const;

private:
    // The helper's one-line answer to a command; empty where it gave none.
    QString ask(const QString &command);
    bool done(const QString &command) { return ask(command) == QLatin1String("ok"); }

    QProcess helper;
    QDBusConnection bus;
    QString error;
};
