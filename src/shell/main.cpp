// Skyvane's entry. One start is one of three runs, chosen by the command line (CommandLine):
//
// - the saver (/s): SaverScreens makes one full-screen QtMain per screen (a StillPicture
//   where OpenGL cannot draw the clouds) and follows the screens; it ends on input
//   (SaverInput), a closed or destroyed window, or a lost foreground on Windows;
// - the preview (/p, --window-id, --root): one QtPreview embedded in another program's
//   window (PreviewHosting), ended when that window goes;
// - the settings dialog (anything else): one QtSettings, ended by OK, Enter or Escape
//   (SettingsEnd);
// - the idle watch (--idle SECONDS, Linux): no window and no toolkit for them, only an
//   IdleWatch that starts the saver as a child whenever the session is idle; one per
//   session (IdleWatchLock).
//
// main owns every window and deletes it when the event loop returns; each view owns its
// quad, program and still. SIGTERM and SIGINT end every run the same way, through the event
// loop, within a second in any case (TerminationSignals); the display going away ends it with one
// line (ToolkitStart). Before the toolkit starts, the command line is read, once (CommandLine), and
// the window system is chosen for the run: X11, or Wayland for the saver in a Wayland session
// (WindowSystem). Exit code 0 for every end as asked, 1 where no window can be shown, 2 for a
// preview without a host window or an option with a value it cannot take. The flight's speed and
// frame rate come from the stored settings and this run's options (FlightControl), which also slows
// it on battery.
#include "CommandLine.h"
#include "DrawWhenSeen.h"
#include "FlightControl.h"
#ifndef _WIN32
#include "IdleWatch.h"
#include "IdleWatchLock.h"
#include "InputBeforeWindows.h"
#endif
#include "OpenGLSupport.h"
#include "PreviewHosting.h"
#include "ProcessEnd.h"
#include "ProgramBuilder.h"
#include "QtMain.h"
#include "QtPreview.h"
#include "QtSettings.h"
#include "SaverInput.h"
#include "SaverScreens.h"
#include "SaverSettings.h"
#include "SettingsEnd.h"
#include "StillBackground.h"
#include "StillPicture.h"
#include "TerminationSignals.h"
#include "ToolkitStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QScreen>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A preview that cannot find its host window ends at once with this code, so that a
// host or a user learns of the mistake instead of finding a process that waits for ever;
// so does an option given a value it cannot take.
constexpr int noHostWindowExitCode = 2;
constexpr int badCommandLineExitCode = 2;

// Input in the first moments of a saver's start is the key that started it, not the user's
// wish to end it.
constexpr qint64 startInputGraceMs = 500;

#ifdef __GLIBC__
// The C library's own threshold for blocks in mappings of their own, before it moves it.
constexpr int largeBlockBytes = 128 * 1024;
#endif

// The command line as the program is given it.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// What the toolkit is given in place of the command line: the program's name and the
// toolkit's own options, kept for as long as the application object lives.
class ToolkitArguments {
public:
    ToolkitArguments(const char *program, const QStringList &options)
    {
        texts.emplace_back(program);
        for (const QString &option : options)
            texts.push_back(option.toLocal8Bit());
        for (QByteArray &text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        count = int(texts.size());
    }

    int count = 0;
    char **values() { return pointers.data(); }

private:
    std::vector<QByteArray> texts;
    std::vector<char *> pointers;
};

// What the window system is chosen for.
WindowSystem::Purpose purposeOf(const CommandLine &commandLine)
{
    switch (commandLine.mode) {
    case CommandLine::Mode::Saver:
        return WindowSystem::Purpose::Saver;
    case CommandLine::Mode::Preview:
        return WindowSystem::Purpose::Preview;
    case CommandLine::Mode::Settings:
    case CommandLine::Mode::IdleWatch:
        break;
    }
    return WindowSystem::Purpose::Settings;
}

// The stored settings, with what this run's options set in their place.
SaverSettings::Choices choicesFor(const CommandLine &commandLine)
{
    SaverSettings::Choices choices = SaverSettings::stored();
    choices.spanScreens = choices.spanScreens || commandLine.spanScreens;
    choices.speed = commandLine.speed.value_or(choices.speed);
    choices.framesPerSecond = commandLine.framesPerSecond.value_or(choices.framesPerSecond);
    choices.slowerOnBattery = commandLine.slowerOnBattery.value_or(choices.slowerOnBattery);
    return choices;
}

// A cloud view of the run: drawn while someone could see it, at the flight's speed and rate.
QWidget *flying(QtCloud *view, FlightControl &flight)
{
    DrawWhenSeen::watch(view);
    flight.steer(view);
    return view;
}

QWidget *newSaverWindow(bool clouds, FlightControl &flight)
{
    if (clouds)
        return flying(new QtMain, flight);
    // Where OpenGL cannot draw the clouds, the first frame stands in for them, painted
    // without OpenGL, so the saver still covers the screen and ends as it should.
    QWidget *window = new StillPicture;
    new SaverInput(window);
    return window;
}

QWidget *newPreview(WindowSystem::Handle hostWindow, bool clouds, FlightControl &flight)
{
    if (clouds)
        return flying(new QtPreview(hostWindow), flight);
    QWidget *preview = new StillPicture;
    new PreviewHosting(preview, hostWindow);
    StillBackground::paintUnder(preview);
    return preview;
}

int runSaver(const CommandLine &commandLine, const QElapsedTimer &sinceStart)
{
#ifndef _WIN32
    // Listens from before the windows are made: their making takes moments of its own.
    std::unique_ptr<InputBeforeWindows> inputBeforeWindows;
    if (WindowSystem::onWayland())
        inputBeforeWindows = std::make_unique<InputBeforeWindows>(sinceStart, startInputGraceMs);
#endif
    const SaverSettings::Choices choices = choicesFor(commandLine);
    FlightControl flight(choices);
    // The windows' first picture is made while the driver is looked at, which takes tens of
    // milliseconds where the processor draws OpenGL.
    QVector<QSize> screenSizes;
    for (const QScreen *screen : QGuiApplication::screens())
        screenSizes.append(screen->geometry().size() * screen->devicePixelRatio());
    StillBackground::prepare(screenSizes);
    const bool clouds = OpenGLSupport::checkContext();
    const qint64 windowsShownMs = sinceStart.elapsed();
    // Not const: its own slots change it as screens come and go.
    SaverScreens saver([clouds, &flight] { return newSaverWindow(clouds, flight); },
                       choices.spanScreens);
    // Without a window nothing could ever end the event loop.
    if (saver.isEmpty()) {
        std::fprintf(stderr, "Skyvane: no screen to show the saver on\n");
        return 1;
    }
    // Input that came while the saver started, before it had a window to take it, was meant
    // to end it, as the system's own saver framework counts it. The first half second does
    // not count: the key that started it from a terminal is let go after it started. Wayland
    // tells of no input before (InputBeforeWindows). On Windows a shown window takes the input
    // that follows as its own messages (where one move does not end the saver), and the
    // system may count the pointer that a new window appears under as input of that moment
    // (wine did, 2 s into a loaded start): there only input before the windows counts.
    const long long sinceInput = WindowSystem::millisecondsSinceInput();
    const qint64 inputAtMs = sinceStart.elapsed() - sinceInput;
#ifdef _WIN32
    constexpr bool onlyBeforeWindows = true;
#else
    constexpr bool onlyBeforeWindows = false;
#endif
    if (sinceInput >= 0 && inputAtMs > startInputGraceMs &&
        (!onlyBeforeWindows || inputAtMs < windowsShownMs))
        return 0;
    // A screen that goes takes only its own window: input still ends the saver.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

int runPreview(const CommandLine &commandLine)
{
    if (!commandLine.previewProblem.isEmpty()) {
        std::fprintf(stderr, "Skyvane: %s\n", qPrintable(commandLine.previewProblem));
        return noHostWindowExitCode;
    }
    const WindowSystem::Handle hostWindow =
        commandLine.previewInRootWindow ? WindowSystem::rootWindow() : commandLine.previewWindow;
    const bool hostFound = PreviewHosting::waitForHostWindow(hostWindow);
    // An input-only window takes no children: the preview would show outside any host.
    const bool hostUsable = hostFound && WindowSystem::canHoldWindows(hostWindow);
    // No window at all any more, not a wrong handle nor an unfit host.
    if (!hostUsable && WindowSystem::displayLost())
        ToolkitStart::endForLostDisplay();
    if (!hostFound) {
        std::fprintf(stderr, "Skyvane: no window %s to show the preview in\n",
                     qPrintable(commandLine.previewHandle));
        return noHostWindowExitCode;
    }
    if (!hostUsable) {
        std::fprintf(stderr,
                     "Skyvane: window %s cannot hold the preview: it shows nothing itself\n",
                     qPrintable(commandLine.previewHandle));
        return noHostWindowExitCode;
    }
    // The host is another program's window, which may go at any moment, also while the
    // preview is being embedded in it: the toolkit's reports of requests on a window that
    // has gone say nothing the preview does not handle.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.warning=false"));
    FlightControl flight(choicesFor(commandLine));
    const std::unique_ptr<QWidget> preview(
        newPreview(hostWindow, OpenGLSupport::checkContext(), flight));
    preview->show();
    return QApplication::exec();
}

int runSettings()
{
    QtSettings dialog;
    new SettingsEnd(&dialog);
    DrawWhenSeen::watch(&dialog);
    dialog.show();
    return QApplication::exec();
}

int run(const CommandLine &commandLine, const QElapsedTimer &sinceStart)
{
    switch (commandLine.mode) {
    case CommandLine::Mode::Saver:
        return runSaver(commandLine, sinceStart);
    case CommandLine::Mode::Preview:
        return runPreview(commandLine);
    case CommandLine::Mode::Settings:
    case CommandLine::Mode::IdleWatch:
        break;
    }
    return runSettings();
}

// Ends the event loop as asked once SIGTERM or SIGINT has arrived, one that came before too:
// the loop waits for the handler's note among its other events, with no timer to wake it.
// Windows sends the program no such signal: there is nothing to wait for.
std::unique_ptr<QSocketNotifier> quitOnTermination()
{
#ifdef _WIN32
    return nullptr;
#else
    const int arrivals = TerminationSignals::arrivalDescriptor();
    // Without it, the end comes within a second all the same (TerminationSignals).
    if (arrivals < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(arrivals, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [] { QCoreApplication::exit(0); });
    return notifier;
#endif
}

#ifdef _WIN32
int runIdleWatch(int, char *[], int)
{
    std::fputs("Skyvane: Windows starts the saver itself after the idle time set in its screen "
               "saver settings; --idle is for Linux\n",
               stderr);
    return badCommandLineExitCode;
}
#else
// The watch waits for hours at a time beside the desktop: the toolkit's core alone, no
// platform plugin, no display connection of the toolkit's, and no timer. A termination
// signal wakes it like any other event.
int runIdleWatch(int argc, char *argv[], int seconds)
{
    // Its idle sources ask the session bus, where there is one.
    WindowSystem::useOnlyARunningSessionBus();
    QCoreApplication application(argc, argv);
    IdleWatchLock lock;
    if (!lock.take()) {
        if (!lock.problem().isEmpty()) {
            std::fprintf(stderr, "Skyvane: %s\n", qUtf8Printable(lock.problem()));
            return 1;
        }
        // What was asked for, a watch in this session, is there.
        std::fprintf(stderr,
                     "Skyvane: the idle watch runs already in this session (process %lld)\n",
                     IdleWatchLock::holder());
        return 0;
    }
    const std::unique_ptr<QSocketNotifier> terminations = quitOnTermination();
    const IdleWatch watch(seconds);
    return QCoreApplication::exec();
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
#ifdef __GLIBC__
    // The C library serves large blocks from mappings of their own, returned to the system
    // when freed, until one is freed: from then on it serves blocks up to that size from the
    // heap. The driver's blocks, made and freed while frames are drawn and the render scale
    // moves, then fragment the heap, which grew by a megabyte every minute or two of the
    // flight, for as long as it ran. A fixed threshold keeps them in their own mappings.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
    TerminationSignals::catchThem();
    // Read once, here, for the whole run: the toolkit is given only its own options.
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv), WindowSystem::kind,
                                                       qEnvironmentVariable("XSCREENSAVER_WINDOW"));
    // A mistyped option is said at once, before anything is shown.
    if (!commandLine.optionProblem.isEmpty()) {
        std::fprintf(stderr, "Skyvane: %s\n", qUtf8Printable(commandLine.optionProblem));
        return badCommandLineExitCode;
    }
    for (const QString &unknown : commandLine.unknownOptions)
        std::fprintf(stderr, "Skyvane: unknown option \"%s\", ignored\n", qUtf8Printable(unknown));
    if (!commandLine.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", commandLine.platform.toLocal8Bit());
    if (!commandLine.display.isEmpty())
        qputenv("DISPLAY", commandLine.display.toLocal8Bit());
    ToolkitArguments toolkitArguments(argv[0], commandLine.toolkitArguments);
    if (commandLine.mode == CommandLine::Mode::IdleWatch)
        return runIdleWatch(toolkitArguments.count, toolkitArguments.values(),
                            *commandLine.idleSeconds);
    const WindowSystem::SessionChoice session = WindowSystem::chooseSession(purposeOf(commandLine));
    if (!session.notice.empty())
        std::fprintf(stderr, "Skyvane: %s\n", session.notice.c_str());
    if (!session.usable)
        return commandLine.mode == CommandLine::Mode::Preview ? noHostWindowExitCode : 1;
    WindowSystem::endOnDisplayLoss(ToolkitStart::displayLostLine);
    ToolkitStart::guard();
    QApplication application(toolkitArguments.count, toolkitArguments.values());
    // Before the held messages go out: one that the display's loss caused says nothing else.
    WindowSystem::watchDisplay();
    ToolkitStart::release();
    const QString shortcoming = ToolkitStart::platformShortcoming();
    if (!shortcoming.isEmpty()) {
        std::fprintf(stderr, "Skyvane: %s\n", qUtf8Printable(shortcoming));
        return 1;
    }
    // The toolkit merges the mouse moves that queue up while a frame is drawn into one;
    // the saver counts moves, so the twelfth move must arrive as the twelfth.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    // A signal that came before this is taken up now. Goes before the application does.
    const std::unique_ptr<QSocketNotifier> terminations = quitOnTermination();
    const int exitCode = run(commandLine, sinceStart);
    if (ProgramBuilder::anyLeftRunning() || ProcessEnd::always)
        ProcessEnd::now(exitCode);
    return exitCode;
}
