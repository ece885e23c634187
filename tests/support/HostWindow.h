#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <xcb/xcb.h>

// A plain window that plays the host of an embedded preview: created by the test on a
// connection of its own, as another program would, so that the preview's window
// system calls meet a window they do not own.
class HostWindow {
public:
    enum class Kind { Drawable, InputOnly };

    // A mapped top-level window with the given geometry in root coordinates. An input-only
    // window shows nothing and can hold no window inside it.
    HostWindow(const QString &display, const QRect &geometry, Kind kind = Kind::Drawable);
    ~HostWindow();

    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;

    bool isValid() const { return window != XCB_WINDOW_NONE; }
    xcb_window_t id() const { return window; }
    // The id as X tools print it, e.g. "0x200001".
    QString hexId() const { return QStringLiteral("0x%1").arg(window, 0, 16); }

    // Arguments with the placeholders HOSTHEX and HOST replaced by this window's id, in
    // hexadecimal and in decimal, wherever they stand in an argument.
    QStringList substituteInto(QStringList arguments) const;

    void resize(const QSize &size);
    // Shows or hides the window, and with it every window inside it.
    void setMapped(bool mapped);
    // Moves the window into parent, at point in it, as a window manager puts a window into
    // its frame.
    void moveInto(const HostWindow &parent, const QPoint &point);
    // Destroys the window but keeps the connection, so that its id is not handed out
    // again: it stays a stale handle for as long as this object lives.
    void destroy();

private:
    // Returns once the server has carried out every request sent so far.
    void sync();

    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
};
