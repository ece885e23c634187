// The host windows of other programs, in which the preview lives, and whether another
// program destroyed one of ours: asked about on the private connection, where a window that
// vanishes between two requests is an answer ("no window"), not an error on the toolkit's
// connection, which carries the program's own windows.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <optional>

namespace WindowSystem {

const Kind kind = Kind::X11;

namespace {

// Null for a handle that names no window, or no drawable.
OwnedReply<xcb_get_geometry_reply_t> geometryOf(Handle window)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    xcb_connection_t *const x = connection.get();
    if (!x || !mayNameWindow(window))
        return owned<xcb_get_geometry_reply_t>(nullptr);
    xcb_generic_error_t *error = nullptr;
    auto reply = connection.took(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, xcb_window_t(window)), &error));
    std::free(error);
    return reply;
}

// What the structure events of window say, listened to from the first call on. Until they
// have told its size, the server is asked once: for the size, or whether it is gone already.
// Nothing without the connection.
std::optional<PrivateXConnection::Heard> followed(Handle window)
{
    PrivateXConnection &connection = PrivateXConnection::instance();
    if (!connection.get() || !mayNameWindow(window))
        return std::nullopt;
    // Another listener may have listened first, without asking.
    connection.listen(xcb_window_t(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    const PrivateXConnection::Heard heard = connection.heard(xcb_window_t(window));
    if (heard.sizeKnown || heard.destroyed)
        return heard;
    const auto geometry = geometryOf(window);
    connection.amend(xcb_window_t(window), [&geometry](PrivateXConnection::Heard &told) {
        if (!geometry) {
            told.destroyed = true;
        } else if (!told.sizeKnown) {
            // An event heard meanwhile is the newer answer.
            told.width = geometry->width;
            told.height = geometry->height;
            told.sizeKnown = true;
        }
    });
    return connection.heard(xcb_window_t(window));
}

} // namespace

Size clientSize(Handle window)
{
    const auto geometry = geometryOf(window);
    if (!geometry)
        return {};
    return {geometry->width, geometry->height};
}

Size watchedClientSize(Handle window)
{
    const std::optional<PrivateXConnection::Heard> heard = followed(window);
    if (!heard || heard->destroyed)
        return {};
    return {heard->width, heard->height};
}

bool exists(Handle window)
{
    return windowAttributes(window) != nullptr;
}

bool watchedExists(Handle window)
{
    const std::optional<PrivateXConnection::Heard> heard = followed(window);
    return heard && !heard->destroyed;
}

bool ownWindowExists(Handle window)
{
    // Without the connection nothing can be heard, and the window counts as there.
    const std::optional<PrivateXConnection::Heard> heard = followed(window);
    return !heard || !heard->destroyed;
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
