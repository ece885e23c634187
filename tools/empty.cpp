// skyvane-empty: an empty Qt Widgets program that shows one full-screen window and
// waits. The benchmark's yardstick for how long any Qt window takes to appear.

#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    // As the saver does: without a window manager, full screen alone keeps the default size.
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.showFullScreen();
    return QApplication::exec();
}
