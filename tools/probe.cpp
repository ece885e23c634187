// skyvane-probe: the benchmark's stopwatch on an X display ($DISPLAY). It starts a
// program itself, so that it knows the moment of the start, watches the screen's
// pixels for the program's first frame, and sends real input through the XTEST
// extension, so that it knows the moment of the input.
//
//   skyvane-probe first-frame PROGRAM [ARGS...]
//       prints the milliseconds from the start to the first non-black pixels in the
//       middle of the screen, then kills the program
//   skyvane-probe quit-key [--after MS] PROGRAM [ARGS...]
//       waits for the first frame and a second (or MS milliseconds) more, presses and
//       releases a key, and prints the milliseconds from the press to the program's exit,
//       then from the press to the screen's middle showing black (the program's windows
//       gone): "E ms, screen clear after C ms"
//   skyvane-probe quit-host PROGRAM [ARGS...]
//       shows a black window over the whole screen, as the host of a preview, and
//       starts the program with every argument "%host" replaced by that window's id in
//       decimal; waits for the first frame and a second more, destroys the window, and
//       prints the milliseconds from the destruction to the program's exit
//   skyvane-probe quit-moves [--interval MS] PROGRAM [ARGS...]
//       waits likewise, then moves the pointer twelve times, once every MS milliseconds
//       (250 by default), and prints the milliseconds from the twelfth move to the
//       program's exit; fails if the program ends before the twelfth move or not after it.
//   skyvane-probe idle-start --idle MS PROGRAM [ARGS...]
//       presses and releases a key, starts the program (an idle watch that waits MS
//       milliseconds without input), and prints the milliseconds from the idle moment, MS
//       after the key, to the first non-black pixels in the middle of the screen, then
//       kills the program
//
// Exit code 0 with one line on standard output, or 1 with one line on standard error.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto firstFrameTimeout = 60s;
constexpr auto exitTimeout = 10s;
constexpr auto settleAfterFirstFrame = 1s;
constexpr auto defaultMoveInterval = 250ms;
// The saver ends on the twelfth move it receives.
constexpr int movesToEnd = 12;
// The black of an empty root window; a drawn frame has something above this.
constexpr unsigned blackLimit = 16;

// The program under measurement, killed on every way out.
pid_t childPid = 0;

[[noreturn]] void fail(const std::string &message)
{
    if (childPid > 0) {
        kill(childPid, SIGKILL);
        waitpid(childPid, nullptr, 0);
    }
    std::fprintf(stderr, "skyvane-probe: %s\n", message.c_str());
    std::exit(1);
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class Display {
public:
    Display()
    {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            fail("cannot connect to the X display");
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~Display() { xcb_disconnect(connection); }

    // Looks at a patch in the middle of the screen, where every full-screen window draws.
    bool middleIsBlack() const
    {
        const uint16_t width = std::min<uint16_t>(64, screen->width_in_pixels);
        const uint16_t height = std::min<uint16_t>(36, screen->height_in_pixels);
        const auto x = int16_t((screen->width_in_pixels - width) / 2);
        const auto y = int16_t((screen->height_in_pixels - height) / 2);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                              x, y, width, height, ~0u),
                                nullptr),
            &std::free);
        if (!image)
            fail("cannot read the screen's pixels");
        const uint8_t *bytes = xcb_get_image_data(image.get());
        const int length = xcb_get_image_data_length(image.get());
        for (int i = 0; i < length; ++i) {
            // Every fourth byte of a 32-bit pixel is padding.
            if (i % 4 != 3 && bytes[i] > blackLimit)
                return false;
        }
        return true;
    }

    void pressKey()
    {
        const xcb_keycode_t key = keycodeOfLetterA();
        xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // A mapped black window over the whole screen, for a preview to be embedded in.
    xcb_window_t createHostWindow()
    {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t background = screen->black_pixel;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          &background);
        xcb_map_window(connection, window);
        sync();
        return window;
    }

    // The connection stays open, so the id is not handed out again while the program
    // still asks about it.
    void destroyWindow(xcb_window_t window)
    {
        xcb_destroy_window(connection, window);
        sync();
    }

    void movePointer(int step)
    {
        // Every step lands somewhere new, so every step is a motion.
        const auto x = int16_t(screen->width_in_pixels / 4 + (step % 2) * 20 + step);
        const auto y = int16_t(screen->height_in_pixels / 2);
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, x, y,
                            0);
        sync();
    }

private:
    // A round trip: the server has carried out the input when this returns.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    xcb_keycode_t keycodeOfLetterA() const
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        const uint8_t count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count),
                nullptr),
            &std::free);
        if (mapping) {
            const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
            const int perKey = mapping->keysyms_per_keycode;
            for (int key = 0; key < count; ++key) {
                for (int column = 0; column < perKey; ++column) {
                    if (symbols[key * perKey + column] == 'a')
                        return xcb_keycode_t(setup->min_keycode + key);
                }
            }
        }
        fail("the keyboard has no key for the letter a");
    }

    xcb_connection_t *connection = nullptr;
    xcb_screen_t *screen = nullptr;
};

class Child {
public:
    explicit Child(char **argv)
    {
        started = Clock::now();
        pid = fork();
        if (pid > 0)
            childPid = pid;
        if (pid == 0) {
            execvp(argv[0], argv);
            std::fprintf(stderr, "skyvane-probe: cannot start %s: %s\n", argv[0],
                         std::strerror(errno));
            _exit(127);
        }
        if (pid < 0)
            fail("cannot fork");
    }
    ~Child()
    {
        if (running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            childPid = 0;
        }
    }

    Clock::time_point started;

    bool running()
    {
        if (ended)
            return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = Clock::now();
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            childPid = 0;
            return false;
        }
        return true;
    }

    // Polls finely, so the exit is seen within a fraction of a millisecond.
    bool waitForExit(Clock::duration timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (running()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(100us);
        }
        return true;
    }

    std::optional<Clock::time_point> ended;
    int exitCode = 0;

private:
    pid_t pid = 0;
};

Clock::time_point waitForFirstFrame(const Display &display, Child &child)
{
    const auto deadline = child.started + firstFrameTimeout;
    while (display.middleIsBlack()) {
        if (!child.running())
            fail("the program ended before it showed anything");
        if (Clock::now() > deadline)
            fail("the program showed nothing within a minute");
        std::this_thread::sleep_for(1ms);
    }
    return Clock::now();
}

void waitForBlackScreen(const Display &display)
{
    const auto deadline = Clock::now() + 10s;
    while (!display.middleIsBlack()) {
        if (Clock::now() > deadline)
            fail("the screen is not black before the start; is another program showing?");
        std::this_thread::sleep_for(10ms);
    }
}

void requireCleanExit(Child &child)
{
    if (!child.ended)
        fail("the program did not exit within 10 s");
    if (child.exitCode != 0)
        fail("the program exited with code " + std::to_string(child.exitCode));
}

} // namespace

int main(int argc, char *argv[])
{
    const char usage[] = "usage: skyvane-probe first-frame|quit-key|quit-host|quit-moves|"
                         "idle-start [--after MS] [--interval MS] [--idle MS] PROGRAM [ARGS...]";
    if (argc < 3)
        fail(usage);
    const std::string command = argv[1];
    if (command != "first-frame" && command != "quit-key" && command != "quit-host" &&
        command != "quit-moves" && command != "idle-start")
        fail("unknown command '" + command + "'");
    char **program = argv + 2;
    Clock::duration moveInterval = defaultMoveInterval;
    Clock::duration inputAfter = settleAfterFirstFrame;
    std::optional<Clock::duration> idleTime;
    while (program[0] && program[1] && std::string(program[0]).rfind("--", 0) == 0) {
        const std::string option = program[0];
        const int milliseconds = std::atoi(program[1]);
        if (option == "--interval" && command == "quit-moves" && milliseconds > 0)
            moveInterval = std::chrono::milliseconds(milliseconds);
        else if (option == "--after" && command != "first-frame" && command != "idle-start" &&
                 milliseconds >= 0)
            inputAfter = std::chrono::milliseconds(milliseconds);
        else if (option == "--idle" && command == "idle-start" && milliseconds > 0)
            idleTime = std::chrono::milliseconds(milliseconds);
        else
            fail(usage);
        program += 2;
    }
    if (!program[0] || (command == "idle-start") != bool(idleTime))
        fail(usage);

    Display display;
    waitForBlackScreen(display);
    xcb_window_t hostWindow = XCB_WINDOW_NONE;
    std::string hostId;
    if (command == "quit-host") {
        hostWindow = display.createHostWindow();
        hostId = std::to_string(hostWindow);
        for (char **argument = program; *argument; ++argument) {
            if (std::string(*argument) == "%host")
                *argument = hostId.data();
        }
    }
    // The key before the start: the session is busy as the watch starts, and idle MS later.
    Clock::time_point pressed;
    if (command == "idle-start") {
        display.pressKey();
        pressed = Clock::now();
    }
    Child child(program);
    const Clock::time_point firstFrame = waitForFirstFrame(display, child);

    if (command == "idle-start") {
        std::printf("%.1f ms\n", millisecondsBetween(pressed + *idleTime, firstFrame));
        return 0;
    }

    if (command == "first-frame") {
        std::printf("%.1f ms\n", millisecondsBetween(child.started, firstFrame));
        return 0;
    }

    std::this_thread::sleep_for(inputAfter);
    if (command == "quit-key") {
        const Clock::time_point pressed = Clock::now();
        display.pressKey();
        // Both the end and the screen, whichever comes first.
        std::optional<Clock::time_point> cleared;
        const auto deadline = pressed + exitTimeout;
        while ((child.running() || !cleared) && Clock::now() < deadline) {
            if (!cleared && display.middleIsBlack())
                cleared = Clock::now();
            std::this_thread::sleep_for(100us);
        }
        requireCleanExit(child);
        if (!cleared)
            fail("the screen still showed the program 10 s after the key");
        std::printf("%.1f ms, screen clear after %.1f ms\n",
                    millisecondsBetween(pressed, *child.ended),
                    millisecondsBetween(pressed, *cleared));
        return 0;
    }

    if (command == "quit-host") {
        const Clock::time_point destroyed = Clock::now();
        display.destroyWindow(hostWindow);
        child.waitForExit(exitTimeout);
        requireCleanExit(child);
        std::printf("%.1f ms\n", millisecondsBetween(destroyed, *child.ended));
        return 0;
    }

    Clock::time_point moved;
    for (int move = 1; move <= movesToEnd; ++move) {
        if (!child.running())
            fail("the program ended before move " + std::to_string(move));
        moved = Clock::now();
        display.movePointer(move);
        if (move < movesToEnd)
            std::this_thread::sleep_for(moveInterval);
    }
    child.waitForExit(exitTimeout);
    requireCleanExit(child);
    std::printf("%.1f ms after move %d\n", millisecondsBetween(moved, *child.ended), movesToEnd);
    return 0;
}
