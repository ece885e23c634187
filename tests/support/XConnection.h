#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <xcb/xcb.h>

// What a test needs to see of an X display from the outside: the windows a process
// shows, their geometry, properties and pixels, and the pointer's image.
class XConnection {
public:
    explicit XConnection(const QString &display);
    ~XConnection();

    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool isValid() const { return connection && !xcb_connection_has_error(connection); }
    xcb_connection_t *handle() const { return connection; }
    xcb_window_t root() const { return rootWindow; }

    // The mapped top-level windows whose _NET_WM_PID is pid, in stacking order.
    QVector<xcb_window_t> windowsOfProcess(qint64 pid) const;
    // Waits until the process shows at least count windows; returns them (maybe fewer).
    QVector<xcb_window_t> waitForWindows(qint64 pid, int count, int timeoutMs) const;

    // Geometry in root coordinates; an empty rectangle for a window that is gone.
    QRect geometry(xcb_window_t window) const;
    xcb_window_t parent(xcb_window_t window) const;
    // The windows inside window, bottom first; empty for a window that is gone.
    QVector<xcb_window_t> children(xcb_window_t window) const;
    // Waits until window has a child (an embedded window); its first, or XCB_WINDOW_NONE.
    xcb_window_t waitForChild(xcb_window_t window, int timeoutMs) const;
    QString title(xcb_window_t window) const;
    // Names of the atoms held by an ATOM-list property such as _NET_WM_STATE.
    QStringList atomNames(xcb_window_t window, const char *property) const;

    // The window's pixels as the screen shows them, cut to the screen (a null image if
    // it is gone).
    QImage grab(xcb_window_t window) const;
    // Waits until the window shows anything but black: its first frame is drawn.
    bool waitForDrawn(xcb_window_t window, int timeoutMs) const;
    // The pointer's current image, from the XFIXES extension.
    QImage cursorImage() const;
    // True when the pointer's image is there and every pixel of it is transparent.
    bool cursorIsBlank() const;

    // The monitors that the RandR extension reports, in root coordinates: what the
    // toolkit turns into its screens.
    QVector<QRect> monitors() const;

    // Core keyboard auto-repeat for the whole server. A key held down before a program
    // starts must not reach it later as a repeated press.
    bool setKeyRepeat(bool enabled);
    // Listens, beside the window's own client, for the key and pointer-button releases
    // that reach the window: proof that input which should change nothing arrived.
    bool watchReleases(xcb_window_t window);
    // Waits for a release on a watched window; kind is XCB_KEY_RELEASE or
    // XCB_BUTTON_RELEASE. Other events that came first are dropped.
    bool waitForRelease(uint8_t kind, int timeoutMs);
    // Whether another client holds the device of events of this kind (XCB_KEY_RELEASE:
    // the keyboard, XCB_BUTTON_RELEASE: the pointer), which then sends it all its input.
    bool heldByAnotherClient(uint8_t kind);

    QPoint pointerPosition() const;
    // The innermost window under the pointer: the one the server gives a click to.
    xcb_window_t windowUnderPointer() const;
    // Sends the window's client a _NET_WM_PING and waits for its answer, which it gives
    // only once it has taken in every event that reached it before. Other events that
    // came first are dropped.
    bool ping(xcb_window_t window, int timeoutMs);
    // Asks the window's client to close the window, as a window manager does for its close
    // button: a WM_DELETE_WINDOW message.
    void askToClose(xcb_window_t window);
    // The address of a message bus started for this display, as its launcher names it on a
    // window of its own; empty where none was.
    QByteArray sessionBusStarted() const;

private:
    xcb_atom_t atom(const char *name) const;
    // A WM_PROTOCOLS message to the window's client, as a window manager sends it.
    void sendProtocolMessage(xcb_window_t window, xcb_atom_t protocol, uint32_t time);
    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    // Takes events until one is wanted; false if none came in time.
    bool waitForEvent(const std::function<bool(const xcb_generic_event_t *)> &isWanted,
                      int timeoutMs);

    xcb_connection_t *connection = nullptr;
    xcb_window_t rootWindow = 0;
    uint32_t pingsSent = 0;
};

// Connects to a display; screen receives the display's default screen, or null when the
// connection failed (the connection must still be disconnected).
xcb_connection_t *connectToDisplay(const QString &display, xcb_screen_t **screen);

// Runs an X client program such as xrandr or xset against a display; true when it succeeded.
bool runXTool(const QString &display, const QString &program, const QStringList &arguments);
// Runs xdotool against a display; true when it succeeded.
bool xdotool(const QString &display, const QStringList &arguments);
