/*
 * Looks at an X display from a test's side, over one xcb connection: windows, their properties and
 * pixels, the pointer, and events. A query sends its request, blocks on the reply and lets owned()
 * free it; a missing reply turns into an empty or null value. The waiting calls repeat such a
 * query, or read the event queue, through pollUntil. Events must be selected before they are
 * waited for: watchReleases goes before waitForRelease, while ping selects its own. Both waits
 * read the same queue and drop what they do not want.
 */
#include "XConnection.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/randr.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace {

// xcb replies are malloc'ed; this frees them however the function is left.
template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// Takes ownership of a reply, null included, since unique_ptr calls its deleter only for a pointer
// that is not null. Where the result is not kept, the reply is freed at the end of the statement.
template <typename Reply> ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

// Asks at once and then every intervalMs until done says yes or timeoutMs have passed;
// whether it said yes.
bool pollUntil(int timeoutMs, int intervalMs, const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    // The question comes before the clock, so a timeout of 0 still gets one answer. With 100 ms
    // and steps of 50 it is asked at about 0, 50 and 100 ms. The limit is not checked while done
    // runs, so a slow one can overrun it.
    while (!done()) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(intervalMs);
    }
    return true;
}

} // namespace

// Returns the connection even when it failed, since xcb hands out an object then too, which still
// has to go to xcb_disconnect. A null *screen marks the failure.
xcb_connection_t *connectToDisplay(const QString &display, xcb_screen_t **screen)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    *screen = nullptr;
    if (xcb_connection_has_error(connection))
        return connection;
    // The screens can only be walked in order: for display :5.1 screenNumber is 1, and one step
    // leads to the second screen.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    *screen = screens.data;
    return connection;
}

XConnection::XConnection(const QString &display)
{
    xcb_screen_t *screen = nullptr;
    connection = connectToDisplay(display, &screen);
    if (screen)
        rootWindow = screen->root;
}

XConnection::~XConnection()
{
    xcb_disconnect(connection);
}

xcb_atom_t XConnection::atom(const char *name) const
{
    // With only_if_exists at 0 the server makes an atom that does not exist yet, so none as a
    // result means that the request failed.
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QByteArray XConnection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    // The length counts units of 4 bytes: at most 4 MiB are read, from the property's start, and
    // the property stays in place.
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1 << 20), nullptr));
    // A property that the window does not have is answered with type none, not with an error. One
    // of another type than asked for comes without its bytes, so that result is empty as well.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Looks only at the root's direct children: a window that a window manager has put into a frame of
// its own is not found.
QVector<xcb_window_t> XConnection::windowsOfProcess(qint64 pid) const
{
    QVector<xcb_window_t> windows;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    for (const xcb_window_t window : children(rootWindow)) {
        const QByteArray value = property(window, pidAtom, XCB_ATOM_CARDINAL);
        // A window without the property gives an empty array, so the size is checked before the
        // bytes are read as one 32-bit number.
        if (value.size() != 4 || *reinterpret_cast<const quint32 *>(value.constData()) != pid)
            continue;
        const auto attributes = owned(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr));
        // Viewable leaves out windows that are made but not mapped. The reply is null when the
        // window went away after the children were listed.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            windows.append(window);
    }
    return windows;
}

// The window that carries the address is not known beforehand, so the root's children are tried in
// turn and the first value that is not empty is taken; empty when none has one.
QByteArray XConnection::sessionBusStarted() const
{
    const xcb_atom_t busAddress = atom("_DBUS_SESSION_BUS_ADDRESS");
    for (const xcb_window_t window : children(rootWindow)) {
        const QByteArray address = property(window, busAddress, XCB_GET_PROPERTY_TYPE_ANY);
        if (!address.isEmpty())
            return address;
    }
    return {};
}

// After a timeout this returns what the last look found, which may be fewer than count, so the
// caller has to check the size. More windows than count end the wait too.
QVector<xcb_window_t> XConnection::waitForWindows(qint64 pid, int count, int timeoutMs) const
{
    QVector<xcb_window_t> windows;
    pollUntil(timeoutMs, 50, [&] {
        windows = windowsOfProcess(pid);
        return windows.size() >= count;
    });
    return windows;
}

QRect XConnection::geometry(xcb_window_t window) const
{
    const auto reply =
        owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!reply)
        return {};
    // A geometry's own position is relative to the parent, so the window's corner 0,0 is
    // translated to the root instead: without borders, a child at 10,20 in a parent at 100,50
    // comes out at 110,70. If only this request fails, the size is returned at 0,0.
    const auto translated = owned(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, rootWindow, 0, 0), nullptr));
    const QPoint origin = translated ? QPoint(translated->dst_x, translated->dst_y) : QPoint();
    return QRect(origin, QSize(reply->width, reply->height));
}

// The root window has no parent, so none means either the top of the tree or a failed query.
xcb_window_t XConnection::parent(xcb_window_t window) const
{
    const auto tree =
        owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->parent : XCB_WINDOW_NONE;
}

// The server lists children from the bottom of the stack to the top, so the last one is the
// topmost.
QVector<xcb_window_t> XConnection::children(xcb_window_t window) const
{
    QVector<xcb_window_t> windows;
    const auto tree =
        owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree)
        return windows;
    // Points into the reply, so the ids are copied out before tree frees it.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        windows.append(children[i]);
    return windows;
}

xcb_window_t XConnection::waitForChild(xcb_window_t window, int timeoutMs) const
{
    QVector<xcb_window_t> windows;
    pollUntil(timeoutMs, 50, [&] {
        windows = children(window);
        return !windows.isEmpty();
    });
    // With several children this is the lowest in the stack.
    return windows.isEmpty() ? XCB_WINDOW_NONE : windows.first();
}

// Reads the UTF-8 title alone: a window that sets only the older WM_NAME gives an empty string.
QString XConnection::title(xcb_window_t window) const
{
    return QString::fromUtf8(property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
}

QStringList XConnection::atomNames(xcb_window_t window, const char *propertyName) const
{
    const QByteArray value = property(window, atom(propertyName), XCB_ATOM_ATOM);
    // The value is an array of 32-bit atoms, so 12 bytes make three names. An atom whose name
    // cannot be had is skipped, which makes the list shorter than the array.
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(value.constData());
    QStringList names;
    for (int i = 0; i < value.size() / int(sizeof(xcb_atom_t)); ++i) {
        const auto reply = owned(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr));
        if (reply)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                             xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

QImage XConnection::grab(xcb_window_t window) const
{
    // The server refuses to read beyond the screen's edges.
    const QRect area = geometry(window).intersected(geometry(rootWindow));
    // Empty for a window that has gone as well as for one wholly off the screen.
    if (area.isEmpty())
        return {};
    // Read from the root window: it holds what the screen shows, whatever the window's depth.
    const auto reply = owned(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow, int16_t(area.x()),
                      int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    // 24 bits in 32 a pixel, or 16 (5-6-5) as remote sessions often run; lines padded to 32 bits.
    if (!reply || (reply->depth != 24 && reply->depth != 16))
        return {};
    const bool deep = reply->depth == 24;
    // Rounds up to a multiple of 4 bytes: 5 pixels at 16 bits are 10 bytes, and (10 + 3) / 4 * 4
    // gives 12. At 4 bytes a pixel the sum changes nothing.
    const int bytesPerLine = (area.width() * (deep ? 4 : 2) + 3) / 4 * 4;
    const QImage view(xcb_get_image_data(reply.get()), area.width(), area.height(), bytesPerLine,
                      deep ? QImage::Format_RGB32 : QImage::Format_RGB16);
    // A copy of its own: the reply's data goes with the reply.
    return deep ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
}

// Drawn means that one pixel in the window's area is not black. As grab reads the screen, a lit
// window lying over this one counts too. A null image has no lines and so counts as not drawn yet.
bool XConnection::waitForDrawn(xcb_window_t window, int timeoutMs) const
{
    return pollUntil(timeoutMs, 100, [&] {
        const QImage image = grab(window);
        for (int y = 0; y < image.height(); ++y) {
            // grab gives 32-bit pixels for both depths, so a line can be read as QRgb.
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // qGray weighs the colours and rounds down, so a nearly black pixel is still
                // black: a pure blue of 6 gives 6 * 5 / 32 = 0.
                if (qGray(line[x]) > 0)
                    return true;
            }
        }
        return false;
    });
}

QImage XConnection::cursorImage() const
{
    // The extension answers nothing until the client has told it its version.
    owned(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0),
                                         nullptr));
    const auto reply = owned(xcb_xfixes_get_cursor_image_reply(
        connection, xcb_xfixes_get_cursor_image(connection), nullptr));
    if (!reply)
        return {};
    QImage image(reply->width, reply->height, QImage::Format_ARGB32);
    // The pixels follow each other without padding between lines: in a cursor 24 wide, x 3 and y 2
    // is number 2 * 24 + 3 = 51.
    const uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, pixels[y * image.width() + x]);
    return image;
}

// Blank means that every pixel is fully transparent, whatever its colour. An image that could not
// be read proves nothing, so it gives false.
bool XConnection::cursorIsBlank() const
{
    const QImage image = cursorImage();
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                return false;
        }
    }
    return true;
}

QVector<QRect> XConnection::monitors() const
{
    QVector<QRect> rectangles;
    // Monitors came with version 1.5; the server answers with the older protocol otherwise.
    owned(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5),
                                        nullptr));
    // The last argument asks for active monitors only.
    const auto reply = owned(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, rootWindow, 1), nullptr));
    if (!reply)
        return rectangles;
    // Each entry is followed by the list of its outputs, so entries differ in length and the
    // iterator has to do the stepping.
    for (auto monitor = xcb_randr_get_monitors_monitors_iterator(reply.get()); monitor.rem;
         xcb_randr_monitor_info_next(&monitor))
        rectangles.append(
            QRect(monitor.data->x, monitor.data->y, monitor.data->width, monitor.data->height));
    return rectangles;
}

// A checked request gives back null when the server took it, hence the negation. The setting
// belongs to the server's keyboard, so it holds for its other clients too.
bool XConnection::setKeyRepeat(bool enabled)
{
    const uint32_t mode = enabled ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
    return !owned(xcb_request_check(connection, xcb_change_keyboard_control_checked(
                                                    connection, XCB_KB_AUTO_REPEAT_MODE, &mode)));
}

bool XConnection::watchReleases(xcb_window_t window)
{
    // The toolkit takes key events from the core protocol but pointer events through
    // XInput 2, and the server hands an event to the clients of one of the two only.
    const uint32_t coreMask = XCB_EVENT_MASK_KEY_RELEASE;
    // The server keeps one event mask per client and window, so this leaves the selection of the
    // window's own program as it is.
    if (owned(xcb_request_check(connection, xcb_change_window_attributes_checked(
                                                connection, window, XCB_CW_EVENT_MASK, &coreMask))))
        return false;
    // The server takes no XInput 2 request from a client that has not said its version.
    if (!owned(xcb_input_xi_query_version_reply(
            connection, xcb_input_xi_query_version(connection, 2, 0), nullptr)))
        return false;
    // The request expects the mask bits right behind the header, which has no room for them
    // itself, so one struct keeps the two together. The 1 in the header is the number of 32-bit
    // words that follow.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } pointerMask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE};
    return !owned(xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, window, 1, &pointerMask.head)));
}

// Needs watchReleases on the window first. Other events read on the way are dropped: waiting for a
// key release loses a button release that came before it.
bool XConnection::waitForRelease(uint8_t kind, int timeoutMs)
{
    const uint8_t inputOpcode = xcb_get_extension_data(connection, &xcb_input_id)->major_opcode;
    const auto isWanted = [&](const xcb_generic_event_t *event) {
        // The top bit only tells whether a client sent the event.
        const uint8_t type = event->response_type & 0x7f;
        // Extension events share this one type and name their extension by its opcode, which the
        // server assigns at run time. A button release is accepted in the core form or the XInput
        // 2 one, a key release in the core form only.
        if (type != XCB_GE_GENERIC)
            return type == kind;
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        return kind == XCB_BUTTON_RELEASE && generic->extension == inputOpcode &&
               generic->event_type == XCB_INPUT_BUTTON_RELEASE;
    };
    return waitForEvent(isWanted, timeoutMs);
}

// Finds a grab by trying to take one, since the server refuses while another client holds it. A
// key release asks about the keyboard, any other kind about the pointer. If the try succeeds, this
// connection holds the device for a moment.
bool XConnection::heldByAnotherClient(uint8_t kind)
{
    const auto statusOf = [](auto *reply) {
        // No reply counts as a status other than already grabbed, so a failed request reads as not
        // held.
        const uint8_t status = reply ? reply->status : uint8_t(XCB_GRAB_STATUS_INVALID_TIME);
        std::free(reply);
        return status;
    };
    uint8_t status = 0;
    if (kind == XCB_KEY_RELEASE) {
        status = statusOf(xcb_grab_keyboard_reply(
            connection,
            xcb_grab_keyboard(connection, false, rootWindow, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr));
        // Gives back only a grab of this connection, so it does nothing to another client's when
        // the try was refused.
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    } else {
        status = statusOf(xcb_grab_pointer_reply(
            connection,
            xcb_grab_pointer(connection, false, rootWindow, 0, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE,
                             XCB_CURRENT_TIME),
            nullptr));
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    }
    // An ungrab has no reply to wait for: left in xcb's buffer, it would let the grab last until
    // something else is sent.
    xcb_flush(connection);
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

// A failed query gives -1,-1.
QPoint XConnection::pointerPosition() const
{
    const auto reply = owned(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, rootWindow), nullptr));
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
}

// Goes down from the root, asking each window which of its children holds the pointer, until one
// names none. If a window goes away during the walk, its query fails and its id is returned all
// the same.
xcb_window_t XConnection::windowUnderPointer() const
{
    xcb_window_t window = rootWindow;
    for (;;) {
        const auto reply = owned(
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr));
        if (!reply || reply->child == XCB_WINDOW_NONE)
            return window;
        window = reply->child;
    }
}

void XConnection::sendProtocolMessage(xcb_window_t window, xcb_atom_t protocol, uint32_t time)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = protocol;
    message.data.data32[1] = time;
    message.data.data32[2] = window;
    // With no event mask, the server delivers the message to the client that made the window,
    // whatever that client has selected.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

// This only asks: the window may still be there on return, and the program may keep it open.
void XConnection::askToClose(xcb_window_t window)
{
    sendProtocolMessage(window, atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
}

bool XConnection::ping(xcb_window_t window, int timeoutMs)
{
    // The answer goes to the root window, for the clients that watch its structure: the
    // toolkit sends it to those of the root's own structure, wine to those of its children's.
    const uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before the ping is sent, so that a quick answer is not missed. It replaces the mask
    // this connection had on the root and stays set afterwards.
    if (owned(xcb_request_check(
            connection, xcb_change_window_attributes_checked(connection, rootWindow,
                                                             XCB_CW_EVENT_MASK, &rootMask))))
        return false;
    const xcb_atom_t pingAtom = atom("_NET_WM_PING");
    // Carried in the timestamp's place, which the answer copies, to tell pings apart.
    const uint32_t serial = ++pingsSent;
    sendProtocolMessage(window, pingAtom, serial);
    return waitForEvent(
        [&](const xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                return false;
            const auto *answer = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // The answer is the same message with the root as its window. If ping 1 timed out and
            // its answer arrives during ping 2, it carries 1 instead of 2 and is passed over.
            return answer->window == rootWindow && answer->data.data32[0] == pingAtom &&
                   answer->data.data32[1] == serial;
        },
        timeoutMs);
}

bool XConnection::waitForEvent(const std::function<bool(const xcb_generic_event_t *)> &isWanted,
                               int timeoutMs)
{
    return pollUntil(timeoutMs, 5, [&] {
        // Empties the queue before each sleep instead of taking one event every 5 ms. Events ahead
        // of the wanted one are freed, later ones stay queued for the next call. A broken
        // connection also yields null here, so it ends as a timeout.
        while (const auto event = owned(xcb_poll_for_event(connection))) {
            if (isWanted(event.get()))
                return true;
        }
        return false;
    });
}

bool runXTool(const QString &display, const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // False when the program did not start, crashed, ended with a code other than 0 or took over
    // 10 s; in the last case QProcess's destructor kills it.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool xdotool(const QString &display, const QStringList &arguments)
{
    return runXTool(display, QStringLiteral("xdotool"), arguments);
}
