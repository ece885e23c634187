#pragma once

#include <functional>
#include <windows.h>

// The system's power broadcasts (WM_POWERBROADCAST), heard by one hidden window of the
// process. The toolkit's event loop hands every message of the thread to its window, so
// the window hears them without the toolkit knowing.
namespace PowerBroadcasts {

// Hands every broadcast to heard, from the first call on, which must come from the thread
// that runs the event loop. The window, for registering further power notifications;
// null where none could be made.
HWND listen(std::function<void(WPARAM event, LPARAM data)> heard);

} // namespace PowerBroadcasts
