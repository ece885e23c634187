#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The few things the program asks of the window system: which one its windows live in;
// about the preview's host, a window of another program; whether a window is seen; the
// display's power and its going away; the last input; the input grab. One implementation per
// platform (WindowSystem_win.cpp; on Linux one file per concern, each saying which
// connection it uses). No toolkit type in this interface, so that the Windows implementation
// builds with the platform's compiler alone; the Linux files reach the toolkit's X11 and
// Wayland connections through it.
namespace WindowSystem {

// A native window handle: an HWND on Windows, an X window id on X11; on Wayland only the
// toolkit's own number for one of the program's windows.
using Handle = std::uint64_t;

// Where the program's own windows live. On Linux one executable serves X11 and Wayland: in a
// Wayland session the saver goes there itself, above all other windows where the compositor
// offers the layer shell for it, as full-screen windows where it does not.
enum class Session { Windows, X11, WaylandOverlay, WaylandFullScreen };

// What a run shows: a preview lives in a host's window, which on Linux is always an X
// window; the saver, its own screens; the settings, an ordinary window.
enum class Purpose { Saver, Preview, Settings };

struct SessionChoice {
    // False when the run cannot show what it is for at all.
    bool usable = true;
    // One line for standard error: what the user should know, or why it cannot run.
    std::string notice;
};

// Chooses the toolkit's platform for the run, before the toolkit starts: the only call
// that may come before it. Asks the Wayland compositor or the X server on a connection of
// its own, which it closes again. On Linux the toolkit is also kept to a session bus that
// runs already: it would start one of its own where there is none.
SessionChoice chooseSession(Purpose purpose);

// Linux, for a run without windows that may ask the session bus: keeps the message bus
// library to a bus that runs already, as chooseSession does. Before the bus's first use.
void useOnlyARunningSessionBus();

// The session of the running toolkit; the X11 calls below apply only in an X11 session.
Session session();

// Wayland tells a client nothing of other windows, grabs or the display's power: the calls
// that ask the window system about those apply only where this is false.
inline bool onWayland()
{
    const Session current = session();
    return current == Session::WaylandOverlay || current == Session::WaylandFullScreen;
}

// Lays window, one of the saver's windows, over everything on its screen: anchored to all
// four edges, pushing no panel aside, with the keyboard all its own. Only in a
// WaylandOverlay session, before the window is shown.
void makeOverlay(Handle window);
// Asks the compositor again for the keyboard for window, an overlay window: a compositor takes
// the keyboard from a surface whose output goes and need not give it to another by itself.
void claimKeyboard(Handle window);

struct Size {
    int width = 0;
    int height = 0;
};

// Whose conventions the host of a preview follows: on X11 window ids are also written
// in hexadecimal, and X screensaver daemons pass their own switches.
enum class Kind { Windows, X11 };
extern const Kind kind;

// The size of window's client area; 0 by 0 for a handle that names no window.
Size clientSize(Handle window);
// The same, cheap enough to ask whenever a change is told: on X11 kept up to date from the
// window's structure events (listened to from the first call, which tells of HostResized
// from then on), on Windows read from the client rectangle, which asks no other process.
Size watchedClientSize(Handle window);

// True exactly as long as window names an existing window.
bool exists(Handle window);
// The same, cheap enough to ask whenever a change is told: on X11 heard from the window's
// structure events (listened to from the first call, which tells of WindowGone from then on).
bool watchedExists(Handle window);

// Whether window, one of this program's own, still exists: another program may destroy it
// outright, which the toolkit does not tell. Asked as watchedExists is; true where nothing
// can be heard (X11 without the program's own connection).
bool ownWindowExists(Handle window);

// Whether window exists and can have child windows shown inside it: on X11 an input-only
// window cannot.
bool canHoldWindows(Handle window);

// Makes window, one of this program's top-level windows, a child window by its style,
// before it is given a parent in another program: Windows goes on treating a window whose
// style is a top-level's as one (activation, focus, no clipping to the parent), and a host
// may look at its new child the moment it has it. X11 has no such style; there the toolkit
// is kept from passing the notice of the new parent on to Xlib, which races with the OpenGL
// driver's requests on other threads.
void prepareAsChild(Handle window);

// The window behind all others on the screen: the X root window, the desktop window on Windows.
Handle rootWindow();

// Whether anyone could see window now, as far as the window system tells of it: it and every
// window it lies in are shown, not minimised, and (on X11) not wholly covered by other
// windows; on Windows also the session is not locked. A frame drawn otherwise is wasted.
bool isShown(Handle window);
// Whether the window system tells of a window's cover; where it does not (Windows: no
// message tells that a window was covered or uncovered), isCovered asks, and the caller asks
// again every few frames.
bool coverIsTold();
bool isCovered(Handle window);
// What the window system can tell as it happens, so that nothing needs to ask on a timer.
enum Change : unsigned {
    // What isShown or displayAsleep answer: on X11 its events and its display's power tell,
    // on Windows the messages of windows shown, hidden, minimised and restored, of the
    // display's power and of the session locked.
    SeenChanged = 1,
    // What watchedExists or ownWindowExists answer: on X11 the window's destruction.
    WindowGone = 2,
    // What watchedClientSize answers: on X11 the window's new size.
    HostResized = 4,
};
// Calls changed, on the thread that runs the event loop or one of the window system's,
// whenever what the answers named by changes (Change flags) may have changed, until
// unwatch(watch) has returned. 0 where the window system does not tell all of them (on
// Windows no message tells of other windows destroyed or resized, on Wayland nothing tells
// of other windows at all): the caller asks again on a timer there.
int watch(unsigned changes, std::function<void()> changed);
void unwatch(int watch);

// Before the toolkit starts: from now on, the X display going away ends the program at once
// with line (which the caller keeps) on standard error and exit code 1, also where the
// toolkit would crash on it while it connects. Once the toolkit has its display,
// watchDisplay() extends that to where the OpenGL driver would crash on a connection that
// broke under it. Nothing on Windows, where no display goes away, nor on
// Wayland, where the toolkit reports it (see ToolkitStart).
void endOnDisplayLoss(const char *line);
void watchDisplay();
// Whether the display watched since watchDisplay() has gone away; false once the toolkit has
// let its connection go.
bool displayLost();
// Whether the program's own connection to the display, beside the toolkit's, could be made:
// a server at its limit of clients takes the toolkit's and refuses this one. True where there
// is none to make.
bool ownConnectionMade();

// How many milliseconds ago anyone last gave the system input (a key, a button, the
// pointer), whichever window it went to; -1 where the system does not say (an X server
// without the screen-saver extension, Wayland).
long long millisecondsSinceInput();

// True while the system has put the display into power saving: no window is seen then.
bool displayAsleep();

// Takes the keyboard and the pointer for window, one of this program's full-screen
// windows, so that input ends the saver wherever the focus was; the program's own windows
// still get their input as before. False when another program holds them.
bool grabInput(Handle window);
// Gives back what grabInput took; nothing happens if it took nothing.
void releaseInput();

// Gives one of this program's windows, not yet shown, a picture that the window system shows
// with it, before the program draws anything: width x height pixels, rows from the top, each
// pixel 0xffRRGGBB. True when it will; nothing on Wayland and Windows, where a window shows
// what its program draws first (paintsBackgrounds() says which).
bool paintsBackgrounds();
bool paintBackground(Handle window, int width, int height, const std::uint32_t *pixels);
// Takes that picture away again once the program draws the window itself: a window that
// is uncovered or grows then shows nothing but what the program draws.
void clearBackground(Handle window);

// Takes one of this program's windows off the screen at once, before the toolkit takes it
// down: the user who ends the saver sees the desktop the moment the input is read. Nothing
// on Wayland, where the compositor takes the surfaces down with the toolkit's teardown.
void withdraw(Handle window);

} // namespace WindowSystem
