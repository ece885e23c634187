#include "CommandLine.h"
#include "QtPreview.h"
#include "QtSettings.h"
#include "SaverScreens.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

// A preview that cannot find its host window ends at once with this code, so that a
// host or a user learns of the mistake instead of finding a process that waits for ever.
constexpr int noHostWindowExitCode = 2;

int runSaver()
{
    const SaverScreens saver;
    // Without a window nothing could ever end the event loop.
    if (saver.isEmpty()) {
        std::fprintf(stderr, "Skyvane: no screen to show the saver on\n");
        return 1;
    }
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
    if (!QtPreview::waitForHostWindow(hostWindow)) {
        std::fprintf(stderr, "Skyvane: no window %s to show the preview in\n",
                     qPrintable(commandLine.previewHandle));
        return noHostWindowExitCode;
    }
    const auto preview = std::make_unique<QtPreview>(hostWindow);
    preview->show();
    return QApplication::exec();
}

int runSettings()
{
    const auto dialog = std::make_unique<QtSettings>();
    dialog->show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    quitOnTerminationSignals();
    const CommandLine commandLine =
        CommandLine::parse(QCoreApplication::arguments(), WindowSystem::kind,
                           qEnvironmentVariable("XSCREENSAVER_WINDOW"));
    switch (commandLine.mode) {
    case CommandLine::Mode::Saver:
        return runSaver();
    case CommandLine::Mode::Preview:
        return runPreview(commandLine);
    case CommandLine::Mode::Settings:
        break;
    }
    return runSettings();
}
