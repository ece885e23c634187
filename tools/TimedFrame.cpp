/*
 * Draws the clouds into an off-screen framebuffer and reads them back as an image. setUp makes the
 * context, then the framebuffer, then the shader program and the renderer's state, and stops at
 * the first step that fails; render needs a setUp that returned Ready. The destructor frees the GL
 * objects in that same context.
 */
#include "TimedFrame.h"

#include "CloudProgram.h"
#include "OpenGLSupport.h"
#include "ProblemReport.h"

TimedFrame::TimedFrame(float time, double scale) : time(time), pace(1000.0)
{
    pace.fixScale(scale);
}

TimedFrame::~TimedFrame()
{
    // GL objects are freed only while their context is current.
    if (!context.makeCurrent(&surface))
        return;
    clouds.release();
    target.reset();
    context.doneCurrent();
}

TimedFrame::Setup TimedFrame::setUp(const QSize &size, const QPoint &offset, const QSize &whole)
{
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return Setup::NoContext;
    target = std::make_unique<QOpenGLFramebufferObject>(size);
    if (!target->isValid())
        return Setup::NoContext;
    if (context.isOpenGLES())
        return Setup::OpenGLES;
    // Copied while the context is current, so that renderer() needs no GL call later.
    rendererName = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString shortcoming = OpenGLSupport::shortcoming(&context);
    if (!shortcoming.isEmpty()) {
        ProblemReport::unusableOpenGL(shortcoming);
        return Setup::NoClouds;
    }
    std::unique_ptr<CloudProgram> program = CloudProgram::buildOrReport();
    if (!program)
        return Setup::NoClouds;
    clouds.initialize(&context);
    clouds.setProgram(std::move(program));
    clouds.reshape(size, offset, whole);
    return Setup::Ready;
}

QImage TimedFrame::render()
{
    // Another context may have become current since the last frame, as when skyvane-bare
    // alternates its two sides.
    context.makeCurrent(&surface);
    const auto draw = [this] {
        clouds.draw(target->handle(), time, pace);
        context.functions()->glFinish();
    };
    if (timing)
        timeDraw(times, draw);
    else
        draw();
    return target->toImage().convertToFormat(QImage::Format_RGB32);
}
