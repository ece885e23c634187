// The X server going away while the program runs. Xlib's answer ends the process with
// exit(), which runs the static destructors while the OpenGL driver may still compile on a
// thread of its own (and crashes under them); the driver itself crashes on the replies it
// no longer gets. Both end here instead, at once, with the caller's one line. The toolkit's
// X connection is the one watched: the driver's requests go over it.
#include "PrivateXConnection.h"
#include "WindowSystem.h"

#include <QX11Info>
#include <X11/Xlib.h>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace WindowSystem {

namespace {

xcb_connection_t *watched = nullptr;
const char *lossLine = "";

[[noreturn]] void endForLoss()
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, lossLine, std::strlen(lossLine));
    _exit(1);
}

int onInputOutputError(Display *)
{
    endForLoss();
}

// Only what is safe in a handler: the connection's error flag is a plain read.
void onCrash(int)
{
    if (watched && xcb_connection_has_error(watched))
        endForLoss();
    // Any other crash stays one: the handler is gone, and the fault comes again.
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
}

void watchDisplay()
{
    if (!QX11Info::isPlatformX11())
        return;
    watched = QX11Info::connection();
    struct sigaction action = {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

bool displayLost()
{
    // The program's own connection may be the first to notice.
    return watched && (xcb_connection_has_error(watched) || !PrivateXConnection::instance().get());
}

} // namespace WindowSystem
