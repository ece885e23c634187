// skyvane-bare: the least that can draw the clouds. The same linked shader program
// over the same pixels, one rectangle per frame and nothing else: no widget, no
// multisampling, no blending, uniforms set once. The benchmark sets the cloud view's
// frame cost against this one.
//
// Usage: skyvane-bare TIME WxH FRAMES

#include "FrameTiming.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

int failure(int exitCode, const char *message)
{
    std::fprintf(stderr, "skyvane-bare: %s\n", message);
    return exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4)
        return failure(2, "usage: skyvane-bare TIME WxH FRAMES");
    bool timeIsNumber = false;
    bool framesIsNumber = false;
    const float time = QString::fromLocal8Bit(argv[1]).toFloat(&timeIsNumber);
    const std::optional<QSize> size = parseFrameSize(QString::fromLocal8Bit(argv[2]));
    const int frames = QString::fromLocal8Bit(argv[3]).toInt(&framesIsNumber);
    if (!timeIsNumber || !std::isfinite(time) || !size || !framesIsNumber || frames < 1)
        return failure(2, "usage: skyvane-bare TIME WxH FRAMES");

    QGuiApplication application(argc, argv);
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return failure(1, "no usable OpenGL context");
    QOpenGLFramebufferObject target(*size);
    if (!target.bind())
        return failure(1, "no frame buffer of that size");
    QOpenGLFunctions *gl = context.functions();
    gl->glViewport(0, 0, size->width(), size->height());

    QOpenGLShaderProgram program;
    if (!program.addShaderFromSourceFile(QOpenGLShader::Vertex, QStringLiteral(":/vertex.glsl")) ||
        !program.addShaderFromSourceFile(QOpenGLShader::Fragment,
                                         QStringLiteral(":/fragment.glsl")) ||
        !program.link() || !program.bind())
        return failure(1, "the cloud shaders could not be built");
    program.setUniformValue("iTime", time);
    program.setUniformValue("iWidth", float(size->width()));
    program.setUniformValue("iHeight", float(size->height()));

    // Identity matrices, so the shader's fixed-function transform leaves the
    // rectangle covering the whole clip space. The first draw compiles the shader
    // for the driver and is not counted.
    glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    gl->glFinish();
    std::vector<qint64> drawNanoseconds;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
        gl->glFinish();
        drawNanoseconds.push_back(timer.nsecsElapsed());
    }
    printFrameTiming(drawNanoseconds, *size,
                     reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
    return 0;
}
