// The host windows of other programs, in which the preview lives, and whether another
// program destroyed one of ours: asked about on the private connection, where a window that
// vanishes between two requests is an answer ("no window"), not an error on the toolkit's
// connection, which carries the program's own windows.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

namespace WindowSystem {

const Kind kind = Kind::X11;

Size clientSize(Handle window)
{
    xcb_connection_t *const x = PrivateXConnection::instance().get();
    if (!x || !mayNameWindow(window))
        return {};
    xcb_generic_error_t *error = nullptr;
    const auto reply =
        owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, xcb_window_t(window)), &error));
    std::free(error);
    if (!reply)
        return {};
    return {reply->width, reply->height};
}

Size watchedClientSize(Handle window)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    if (!connection.get() || !mayNameWindow(window))
        return {};
    // The server tells of every change to the window's size in its structure events, once
    // they are listened to; the size before the first change is asked for once.
    if (connection.listen(xcb_window_t(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
        const Size size = clientSize(window);
        connection.amend(xcb_window_t(window), [size](PrivateXConnection::Heard &heard) {
            if (heard.sizeHeard)
                return;
            heard.width = size.width;
            heard.height = size.height;
        });
    }
    const PrivateXConnection::Heard heard = connection.heard(xcb_window_t(window));
    if (heard.destroyed)
        return {};
    return {heard.width, heard.height};
}

bool exists(Handle window)
{
    return windowAttributes(window) != nullptr;
}

bool ownWindowExists(Handle window)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    // Without the connection nothing can be heard, and the window counts as there.
    if (!connection.get() || !mayNameWindow(window))
        return true;
    // Gone before anything could be heard of it: asked once.
    if (connection.listen(xcb_window_t(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY) &&
        !windowAttributes(window))
        connection.amend(xcb_window_t(window),
                         [](PrivateXConnection::Heard &heard) { heard.destroyed = true; });
    return !connection.heard(xcb_window_t(window)).destroyed;
}

bool canHoldWindows(Handle window)
{
    const auto reply = windowAttributes(window);
    return reply && reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

namespace {

// The toolkit has no use for the ReparentNotify of the embedding and hands it on to Xlib, to
// be made into an event of Xlib's own for the OpenGL driver. Xlib does that under a lock that
// the driver's wait for a reply on another thread passes (the display is the same), and the
// two then disagree on the last request read: Xlib says "sequence lost" on standard error,
// where the program says one line when its display goes. Kept from the toolkit, the notice
// goes nowhere.
class EmbeddingNoticeFilter : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        return (event->response_type & ~0x80) == XCB_REPARENT_NOTIFY;
    }
};

} // namespace

void prepareAsChild(Handle)
{
    // An X window is a child by its parent alone; only the notice of its new parent is kept
    // from the toolkit.
    QCoreApplication *application = QCoreApplication::instance();
    application->installNativeEventFilter(new EmbeddingNoticeFilter(application));
}

Handle rootWindow()
{
    return PrivateXConnection::instance().rootWindow();
}

} // namespace WindowSystem
