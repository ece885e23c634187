#include "CommandLine.h"
#include "QtMain.h"
#include "QtSettings.h"

#include <QApplication>
#include <QList>
#include <QScreen>
#include <QSharedPointer>
#include <cstdio>
#include <memory>

namespace {

int runSaver()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Without a window nothing could ever end the event loop.
    if (screens.isEmpty()) {
        std::fprintf(stderr, "Skyvane: no screen to show the saver on\n");
        return 1;
    }
    QList<QSharedPointer<QtMain>> windows;
    for (QScreen *screen : screens) {
        windows.append(QSharedPointer<QtMain>::create());
        windows.last()->setGeometry(screen->geometry());
    }
    // Shown only once all exist, so no screen shows a frame before the others have a window.
    for (const QSharedPointer<QtMain> &window : windows)
        window->showFullScreen();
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
    const CommandLine commandLine = CommandLine::parse(QCoreApplication::arguments());
    switch (commandLine.mode) {
    case CommandLine::Mode::Saver:
        return runSaver();
    case CommandLine::Mode::Preview:
    case CommandLine::Mode::Settings:
        break;
    }
    return runSettings();
}
