// Another program's window over a whole output, full screen and focused, as a video player
// or a game has it: plain red, so that any of it still showing is seen.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

class RedWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::red);
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication application(argc, argv);
    RedWindow window;
    window.showFullScreen();
    return QGuiApplication::exec();
}
