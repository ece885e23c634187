#pragma once

#include <functional>
#include <windows.h>

// What the system tells a program's windows without being asked: the power broadcasts
// (WM_POWERBROADCAST) and the changes of the session (WM_WTSSESSION_CHANGE, once registered
// for), heard by one hidden window of the process. The toolkit's event loop hands every
// message of the thread to its window, so the window hears them without the toolkit knowing.
namespace SystemNotices {

// Hands every such message to heard, from the first call on, which must come from the
// thread that runs the event loop. The window, for registering further notifications;
// null where none could be made.
HWND listen(std::function<void(UINT message, WPARAM wParam, LPARAM lParam)> heard);

} // namespace SystemNotices
