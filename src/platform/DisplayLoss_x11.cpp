// The X server going away while the program runs. Xlib's answer ends the process with
// exit(), which runs the static destructors while the OpenGL driver may still compile on a
// thread of its own (and crashes under them); the driver itself crashes on the replies it
// no longer gets, and so does the toolkit while it connects. All end here instead, at once,
// with the caller's one line. The toolkit's X connection is the one watched while it exists:
// the driver's requests go over it. Any other crash stays one, with its core.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QCoreApplication>
#include <QX11Info>
#include <X11/Xlib.h>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace WindowSystem {

namespace {

// Read by the crash handler, on any thread: null from the moment the toolkit lets it go.
std::atomic<xcb_connection_t *> watched{nullptr};
const char *lossLine = "";

// The local display's socket, where the server takes new clients while it runs: at the
// file's path and at the same name in the abstract namespace (a server started with
// "-nolisten unix" has only that one). Both lengths count the name's bytes alone: an
// abstract name is matched on all the bytes the length gives. Empty for a remote display.
sockaddr_un displaySocket = {};
socklen_t displaySocketLength = 0;
sockaddr_un abstractDisplaySocket = {};
socklen_t abstractDisplaySocketLength = 0;

void noteDisplaySocket()
{
    // ":N", ":N.S" or "unix:N": a server on this machine.
    const char *display = std::getenv("DISPLAY");
    if (!display)
        return;
    if (std::strncmp(display, "unix:", 5) == 0)
        display += 4;
    if (display[0] != ':' || display[1] < '0' || display[1] > '9')
        return;
    char path[sizeof displaySocket.sun_path] = "/tmp/.X11-unix/X";
    std::size_t length = std::strlen(path);
    for (const char *digit = display + 1; *digit >= '0' && *digit <= '9'; ++digit)
        if (length + 1 < sizeof path)
            path[length++] = *digit;
    displaySocket.sun_family = AF_UNIX;
    std::memcpy(displaySocket.sun_path, path, length);
    displaySocketLength = socklen_t(offsetof(sockaddr_un, sun_path) + length + 1);
    abstractDisplaySocket.sun_family = AF_UNIX;
    std::memcpy(abstractDisplaySocket.sun_path + 1, path, length);
    abstractDisplaySocketLength = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool acceptsClients(const sockaddr_un &address, socklen_t length)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool accepted = connect(probe, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    close(probe);
    return accepted;
}

// Only calls that are safe in a handler. A server that is going closes its sockets as it
// ends: asked a few times, so that one caught in its last moments counts as gone.
bool localServerGone()
{
    if (displaySocket.sun_family != AF_UNIX)
        return false;
    const timespec pause = {0, 10'000'000};
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!acceptsClients(displaySocket, displaySocketLength) &&
            !acceptsClients(abstractDisplaySocket, abstractDisplaySocketLength))
            return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

[[noreturn]] void endForLoss()
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, lossLine, std::strlen(lossLine));
    _exit(1);
}

int onInputOutputError(Display *)
{
    endForLoss();
}

// Only what is safe in a handler: the connection's error flag is a plain read. The toolkit
// crashes on the replies it does not get while it connects, before its connection is known,
// and the driver's threads may crash after the toolkit has let it go.
void onCrash(int signalNumber)
{
    xcb_connection_t *const connection = watched.load();
    if (connection ? xcb_connection_has_error(connection) != 0 : localServerGone())
        endForLoss();
    // Any other crash stays one: the handler is gone, and the signal comes again once the
    // handler returns, also one that another process sent.
    raise(signalNumber);
}

void catchCrashes()
{
    struct sigaction action = {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

} // namespace

void endOnDisplayLoss(const char *line)
{
    lossLine = line;
    // A write to a server that has gone would end the process by SIGPIPE; ignored, the
    // connection notes the error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Xlib's own answer prints two lines and exit()s, also while the toolkit connects.
    XSetIOErrorHandler(onInputOutputError);
    noteDisplaySocket();
    catchCrashes();
}

void watchDisplay()
{
    if (!QX11Info::isPlatformX11()) {
        // A crash of another toolkit is no lost X display.
        std::signal(SIGSEGV, SIG_DFL);
        std::signal(SIGBUS, SIG_DFL);
        return;
    }
    watched = QX11Info::connection();
    // The toolkit frees its connection after its post routines have run.
    qAddPostRoutine([] { watched = nullptr; });
    catchCrashes();
}

bool displayLost()
{
    xcb_connection_t *const connection = watched.load();
    if (!connection)
        return false;
    if (xcb_connection_has_error(connection))
        return true;
    // The program's own connection may be the first to notice; but it may also have failed
    // alone (the server at its limit of clients): the server is asked on the toolkit's, whose
    // reply does not come from a server that has gone.
    if (PrivateXConnection::instance().get())
        return false;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return xcb_connection_has_error(connection) != 0;
}

bool ownConnectionMade()
{
    return !QX11Info::isPlatformX11() || PrivateXConnection::instance().get();
}

} // namespace WindowSystem
