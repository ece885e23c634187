// The saver's hold on the keyboard and the pointer. Made on the toolkit's connection: a grab
// belongs to the connection that made it and sends the input there, and the toolkit's is the
// one that reads the input of the program's windows.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>

namespace WindowSystem {

bool grabInput(Handle window)
{
    xcb_connection_t *const x = QX11Info::connection();
    if (!x || !mayNameWindow(window))
        return false;
    // With owner events, input over the program's own windows reaches them as before;
    // only what would have gone to another program comes to window instead.
    const auto keyboard = owned(
        xcb_grab_keyboard_reply(x,
                                xcb_grab_keyboard(x, true, xcb_window_t(window), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    const uint16_t pointerEvents =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    const auto pointer = owned(xcb_grab_pointer_reply(
        x,
        xcb_grab_pointer(x, true, xcb_window_t(window), pointerEvents, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer &&
        pointer->status == XCB_GRAB_STATUS_SUCCESS)
        return true;
    releaseInput();
    return false;
}

void releaseInput()
{
    xcb_connection_t *const x = QX11Info::connection();
    if (!x)
        return;
    xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(x, XCB_CURRENT_TIME);
    xcb_flush(x);
}

} // namespace WindowSystem
