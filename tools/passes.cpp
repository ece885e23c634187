// skyvane-passes: what the full-screen passes of a frame at the lowest render scale cost,
// besides the clouds. A frame below full scale stretches the small frame over the view;
// the view being a widget, the toolkit then composes the widget's framebuffer into the
// window, a second full-screen pass. The same stretch is drawn here, on a full-screen
// window of the screen's size, through a widget as the saver's views are and straight into
// a native OpenGL window, rounds alternating, so that the difference per frame is the
// composition's cost; and once into a framebuffer of the view's size, finished, which is
// the stretch's own.
//
// Usage: skyvane-passes FRAMES
// Prints "widget: median M ms per frame", "window: median M ms per frame" and
// "stretch: median M ms per frame", each over FRAMES frames, at the screen's size.

#include "FramePace.h"
#include "FrameTiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QOpenGLWindow>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 3;
// Frames before the timing starts: the driver compiles its programs at the first draws.
constexpr int warmUpFrames = 3;

// The small frame of the lowest scale, as a texture of any content: the stretch reads every
// texel alike.
GLuint smallFrameTexture(QOpenGLFunctions *gl, const QSize &viewSize)
{
    const double scale = FramePace::stepScale(FramePace::lowestStep(viewSize.height()));
    QImage frame((QSizeF(viewSize) * scale).toSize(), QImage::Format_RGBA8888);
    frame.fill(QColor(90, 120, 200));
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame.width(), frame.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, frame.constBits());
    return texture;
}

// The stretch as the view draws it: one textured quad over the viewport, linear filtering.
void stretch(QOpenGLFunctions *gl, GLuint texture, const QSize &size)
{
    gl->glViewport(0, 0, size.width(), size.height());
    gl->glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
}

// Frame times of a window that redraws as fast as it can, from one swap to the next.
class SwapTimes {
public:
    explicit SwapTimes(int frames) : frames(frames) {}

    // After each swap; true once enough frames were timed.
    bool swapped()
    {
        if (++swaps > warmUpFrames)
            nanoseconds.push_back(clock.nsecsElapsed());
        clock.restart();
        return swaps > warmUpFrames + frames;
    }
    std::vector<qint64> nanoseconds;

private:
    int frames;
    int swaps = 0;
    QElapsedTimer clock;
};

// Draws the next frame after each swap, and closes once enough are timed.
template <typename View> void redrawUntilTimed(View *view, SwapTimes &times)
{
    QObject::connect(view, &View::frameSwapped, view, [view, &times] {
        if (times.swapped())
            view->close();
        else
            view->update();
    });
}

class StretchWidget : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    explicit StretchWidget(int frames) : times(frames) {}
    SwapTimes times;

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        texture = smallFrameTexture(this, size() * devicePixelRatioF());
        redrawUntilTimed(this, times);
    }
    void paintGL() override { stretch(this, texture, size() * devicePixelRatioF()); }

private:
    GLuint texture = 0;
};

class StretchWindow : public QOpenGLWindow, protected QOpenGLFunctions {
public:
    explicit StretchWindow(int frames)
        : QOpenGLWindow(NoPartialUpdate), times(frames), stretchFrames(frames)
    {
    }
    SwapTimes times;
    DrawTimes stretchTimes;
    QByteArray renderer;

protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
        texture = smallFrameTexture(this, size() * devicePixelRatio());
        redrawUntilTimed(this, times);
    }
    void paintGL() override
    {
        stretch(this, texture, size() * devicePixelRatio());
        // Once: the stretch alone, into a framebuffer of the view's size, finished.
        if (stretchTimes.wallNanoseconds.empty()) {
            QOpenGLFramebufferObject target(size() * devicePixelRatio());
            target.bind();
            stretch(this, texture, target.size());
            glFinish();
            for (int frame = 0; frame < stretchFrames; ++frame)
                timeDraw(stretchTimes, [this, &target] {
                    stretch(this, texture, target.size());
                    glFinish();
                });
            target.release();
        }
    }

private:
    GLuint texture = 0;
    int stretchFrames;
};

template <typename Window> std::vector<qint64> timeOn(Window &window, const QRect &screen)
{
    window.setGeometry(screen);
    window.showFullScreen();
    while (window.isVisible())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return window.times.nanoseconds;
}

} // namespace

int main(int argc, char *argv[])
{
    disableScreenScaling();
    QApplication application(argc, argv);
    const int frames = argc == 2 ? std::atoi(argv[1]) : 0;
    if (frames <= 0 || frames > 100000) {
        std::fprintf(stderr, "Usage: skyvane-passes FRAMES\n");
        return 2;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::vector<qint64> widgetTimes;
    std::vector<qint64> windowTimes;
    DrawTimes stretchTimes;
    QByteArray renderer;
    for (int round = 0; round < rounds; ++round) {
        StretchWidget widget(frames);
        const std::vector<qint64> ofWidget = timeOn(widget, screen);
        widgetTimes.insert(widgetTimes.end(), ofWidget.begin(), ofWidget.end());
        StretchWindow window(frames);
        const std::vector<qint64> ofWindow = timeOn(window, screen);
        windowTimes.insert(windowTimes.end(), ofWindow.begin(), ofWindow.end());
        stretchTimes = window.stretchTimes;
        renderer = window.renderer;
    }
    if (widgetTimes.empty() || windowTimes.empty()) {
        std::fprintf(stderr, "skyvane-passes: no frame was shown\n");
        return 1;
    }
    printFrameTiming(QStringLiteral("widget"), widgetTimes, screen.size(), renderer);
    printFrameTiming(QStringLiteral("window"), windowTimes, screen.size(), renderer);
    printFrameTiming(QStringLiteral("stretch"), stretchTimes.wallNanoseconds, screen.size(),
                     renderer);
    return 0;
}
