// skyvane-bare: the cost of the saver's cloud renderer, drawing a frame as the saver's
// views do, beside the least that can draw the clouds. The bare side draws the same
// linked shader program over the same pixels, one rectangle per frame and nothing else:
// no multisampling, no blending, uniforms set once. Frames of the two sides alternate
// in one process, so that a busy spell of a shared machine falls on both alike.
//
// Usage: skyvane-bare TIME WxH FRAMES
// Prints "view: median ..." and "bare: median ..." lines as skyvane-render --frames does,
// the same for the processor time ("view processor: median ..."), and the median ratios
// of neighbouring frames ("pairs: wall R processor R over N pairs").

#include "FrameTiming.h"
#include "TimedFrame.h"

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

int failure(int exitCode, const char *message)
{
    std::fprintf(stderr, "skyvane-bare: %s\n", message);
    return exitCode;
}

// The clouds with nothing around them, in a context of their own.
class BareDraw {
public:
    bool setUp(float time, const QSize &size)
    {
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface))
            return false;
        target = std::make_unique<QOpenGLFramebufferObject>(size);
        if (!target->bind())
            return false;
        context.functions()->glViewport(0, 0, size.width(), size.height());
        if (!program.addShaderFromSourceFile(QOpenGLShader::Vertex,
                                             QStringLiteral(":/vertex.glsl")) ||
            !program.addShaderFromSourceFile(QOpenGLShader::Fragment,
                                             QStringLiteral(":/fragment.glsl")) ||
            !program.link() || !program.bind())
            return false;
        program.setUniformValue("iTime", time);
        program.setUniformValue("iWidth", float(size.width()));
        program.setUniformValue("iHeight", float(size.height()));
        // The first draw compiles the shader for the driver; it is not counted.
        draw();
        return true;
    }

    void drawTimed()
    {
        context.makeCurrent(&surface);
        timeDraw(times, [this] { draw(); });
    }

    DrawTimes times;

private:
    // Identity matrices: the shader's fixed-function transform leaves the
    // rectangle covering the whole clip space.
    void draw()
    {
        glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
        context.functions()->glFinish();
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    QOpenGLShaderProgram program;
};

// The median over pairs of neighbouring frames of view time / bare time: each pair
// meets the machine in about the same state, so a busy spell cancels out of it.
double medianPairRatio(const std::vector<qint64> &view, const std::vector<qint64> &bare)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < view.size() && i < bare.size(); ++i)
        ratios.push_back(double(view[i]) / double(qMax<qint64>(bare[i], 1)));
    std::sort(ratios.begin(), ratios.end());
    const size_t middle = ratios.size() / 2;
    return ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    const char usage[] = "usage: skyvane-bare TIME WxH FRAMES";
    if (argc != 4)
        return failure(2, usage);
    bool timeIsNumber = false;
    bool framesIsNumber = false;
    const float time = QString::fromLocal8Bit(argv[1]).toFloat(&timeIsNumber);
    const std::optional<QSize> size = parseFrameSize(QString::fromLocal8Bit(argv[2]));
    const int frames = QString::fromLocal8Bit(argv[3]).toInt(&framesIsNumber);
    if (!timeIsNumber || !std::isfinite(time) || !size || !framesIsNumber || frames < 1)
        return failure(2, usage);

    disableScreenScaling();
    QApplication application(argc, argv);
    TimedFrame view(time, 1.0);
    if (view.setUp(*size) != TimedFrame::Setup::Ready)
        return failure(1, "the cloud renderer cannot draw here");
    // The first draw compiles the shader for the driver; it is not counted.
    view.render();
    view.timing = true;
    BareDraw bare;
    if (!bare.setUp(time, *size))
        return failure(1, "no OpenGL context, frame buffer or cloud program for the bare draw");

    for (int i = 0; i < frames; ++i) {
        if (i % 2) {
            view.render();
            bare.drawTimed();
        } else {
            bare.drawTimed();
            view.render();
        }
    }
    const QByteArray renderer = view.renderer();
    printFrameTiming(QStringLiteral("view"), view.times.wallNanoseconds, *size, renderer);
    printFrameTiming(QStringLiteral("bare"), bare.times.wallNanoseconds, *size, renderer);
    printFrameTiming(QStringLiteral("view processor"), view.times.processorNanoseconds, *size,
                     renderer);
    printFrameTiming(QStringLiteral("bare processor"), bare.times.processorNanoseconds, *size,
                     renderer);
    std::printf("pairs: wall %.4f processor %.4f over %d pairs\n",
                medianPairRatio(view.times.wallNanoseconds, bare.times.wallNanoseconds),
                medianPairRatio(view.times.processorNanoseconds, bare.times.processorNanoseconds),
                frames);
    return 0;
}
