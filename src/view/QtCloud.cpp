#include "QtCloud.h"

#include "ProblemReport.h"
#include "QvGeometryRectangle.h"
#include "WindowSystem.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>

namespace {
constexpr int repaintIntervalMs = 25;
constexpr int samplesPerPixel = 4;
// Small enough to cost little anywhere, large enough that the driver's fixed cost per
// draw does not hide the cost per pixel.
const QSize probeSize(64, 36);
// Pixels of the picture drawn beyond each edge of a scaled frame.
constexpr int scaledFrameMargin = 1;

QString noContextFinding()
{
    return QStringLiteral("no OpenGL context could be created");
}
} // namespace

QtCloud::QtCloud(QWidget *parent) : QOpenGLWidget(parent), pace(repaintIntervalMs)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setSamples(samplesPerPixel);
    setFormat(surfaceFormat);
}

QtCloud::~QtCloud()
{
    // GL objects are freed at once only while their context is current.
    makeCurrent();
    frameQuery.reset();
    scaledFrame.reset();
    program.reset();
    quad.reset();
    doneCurrent();
}

QSize QtCloud::minimumSizeHint() const
{
    return QSize(logicalDpiX() * 3 / 2, logicalDpiY());
}

QSize QtCloud::sizeHint() const
{
    return minimumSizeHint() * 2.0;
}

double QtCloud::renderScale() const
{
    return pace.scale();
}

void QtCloud::setSpan(const QPoint &offset, const QSize &whole)
{
    spanOffset = offset;
    spanWhole = whole;
    update();
}

void QtCloud::shareClock(std::shared_ptr<AnimationClock> shared)
{
    clock = std::move(shared);
}

void QtCloud::fixRenderScale(double scale)
{
    pace.fixScale(scale);
}

void QtCloud::timerEvent(QTimerEvent *event)
{
    QOpenGLWidget::timerEvent(event);
    // A frame nobody sees costs as much as any other. Only drawing waits: the clock runs
    // on, and the first tick after the view is seen again draws the moment it is then.
    const QWindow *topLevel = window()->windowHandle();
    if (topLevel && topLevel->isExposed() && WindowSystem::isShown(topLevel->winId()) &&
        !WindowSystem::displayAsleep())
        update();
}

void QtCloud::showEvent(QShowEvent *event)
{
    QOpenGLWidget::showEvent(event);
    // The toolkit does not try while the view has no size.
    if (!isValid() && !size().isEmpty())
        reportUnusableOpenGL(noContextFinding());
}

void QtCloud::resizeEvent(QResizeEvent *event)
{
    // The toolkit draws a frame on every resize, but before the window is on screen its
    // first expose draws that frame again: with a shader this costly, drawing both
    // nearly doubled the time until the first frame appeared.
    const QWindow *topLevel = window()->windowHandle();
    resizingOffScreen = topLevel && !topLevel->isExposed();
    QOpenGLWidget::resizeEvent(event);
    resizingOffScreen = false;
}

void QtCloud::initializeGL()
{
    initializeOpenGLFunctions();
    // Remote desktops and virtual machines often offer less. Without a program the view
    // stays black and starts no timer: there is nothing to animate.
    const QString shortcoming = openGLShortcoming(context());
    if (!shortcoming.isEmpty()) {
        reportUnusableOpenGL(shortcoming);
        drawing = Drawing::Black;
        return;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_POLYGON_SMOOTH);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    quad = std::make_unique<QvGeometryRectangle>(nullptr);
    quad->initialize();
    setupProjection(deviceSize());
    // A failed build has been reported; its plain quad does not change, so it needs no timer.
    if (!buildShaderProgram()) {
        drawing = Drawing::PlainQuad;
        return;
    }
    drawing = Drawing::Clouds;
    largestSide = largestFramebufferSide();
    if (context()->format().version() >= qMakePair(3, 3) ||
        context()->hasExtension(QByteArrayLiteral("GL_ARB_timer_query"))) {
        frameQuery = std::make_unique<QOpenGLTimerQuery>();
        if (!frameQuery->create())
            frameQuery.reset();
    }
    if (!pace.isFixed())
        probeFrameCost();
    startTimer(repaintIntervalMs, Qt::CoarseTimer);
}

void QtCloud::resizeGL(int, int)
{
    const QSize size = deviceSize();
    glViewport(0, 0, size.width(), size.height());
    setupProjection(size);
}

void QtCloud::paintGL()
{
    if (resizingOffScreen)
        return;
    switch (drawing) {
    case Drawing::Undecided:
    case Drawing::Black:
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    case Drawing::PlainQuad:
        drawQuad(deviceSize());
        return;
    case Drawing::Clouds:
        break;
    }
    const QSize size = deviceSize();
    // Also a hidden view that is only grabbed draws without a resizeGL first.
    pace.setView(size.width(), size.height(), largestSide);
    startMeasuring();
    if (renderScale() < 1.0)
        drawScaled(size);
    else
        drawPart(size, 1.0);
    finishMeasuring();
}

void QtCloud::drawClouds(const QSize &size, const QSizeF &picture, const QPointF &offset,
                         float time)
{
    program->setUniformValue("iHeight", float(picture.height()));
    program->setUniformValue("iOffset", offset);
    program->setUniformValue("iTime", time);
    program->setUniformValue("iWidth", float(picture.width()));
    drawQuad(size);
}

void QtCloud::drawPart(const QSize &framebufferSize, double scale, int margin)
{
    const QSize view = deviceSize();
    const QSize whole = spanWhole.isEmpty() ? view : spanWhole;
    // gl_FragCoord counts from the bottom left, the span from the top left.
    const QPointF offset(spanOffset.x(), whole.height() - spanOffset.y() - view.height());
    drawClouds(framebufferSize, QSizeF(whole) * scale, offset * scale - QPointF(margin, margin),
               animationTime());
}

void QtCloud::drawQuad(const QSize &size)
{
    glPushMatrix();
    glScaled(size.width(), size.height(), 1.0);
    glTranslated(0.5, 0.5, 0.0);
    quad->draw();
    glPopMatrix();
}

void QtCloud::drawScaled(const QSize &viewSize)
{
    const QSize scaledSize(pace.framebufferWidth(), pace.framebufferHeight());
    // One scale both ways, however the framebuffer's sides were rounded: the picture keeps
    // its proportions, and a part of a picture across screens its place, whatever scale
    // each screen draws at. The framebuffer may then reach a fraction of a pixel beyond
    // the view, which the stretch leaves out.
    const double scale = std::min(double(scaledSize.width()) / viewSize.width(),
                                  double(scaledSize.height()) / viewSize.height());
    // A pixel of the picture beyond each edge: the stretch blends the edge towards what
    // lies beyond it, as everywhere else, instead of repeating the edge pixel over a few
    // lines; so a part of a picture across screens meets its neighbour without a step.
    const QSize framebufferSize = scaledSize + QSize(2, 2) * scaledFrameMargin;
    if (!scaledFrame || scaledFrame->size() != framebufferSize) {
        scaledFrame = std::make_unique<QOpenGLFramebufferObject>(framebufferSize);
        glBindTexture(GL_TEXTURE_2D, scaledFrame->texture());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    scaledFrame->bind();
    glViewport(0, 0, framebufferSize.width(), framebufferSize.height());
    setupProjection(framebufferSize);
    // Without multisampling, smoothing would turn the border pixels' coverage into
    // alpha; the quad covers the whole framebuffer, which needs no blending either.
    glDisable(GL_POLYGON_SMOOTH);
    glDisable(GL_BLEND);
    drawPart(framebufferSize, scale, scaledFrameMargin);
    glEnable(GL_BLEND);
    glEnable(GL_POLYGON_SMOOTH);

    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glViewport(0, 0, viewSize.width(), viewSize.height());
    setupProjection(viewSize);
    program->release();
    // The quad's texture coordinates run top to bottom, a framebuffer's bottom to top;
    // only the framebuffer's share that holds the view is stretched over it.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslated(double(scaledFrameMargin) / framebufferSize.width(),
                 double(scaledFrameMargin) / framebufferSize.height(), 0.0);
    glScaled(viewSize.width() * scale / framebufferSize.width(),
             viewSize.height() * scale / framebufferSize.height(), 1.0);
    glTranslated(0.0, 1.0, 0.0);
    glScaled(1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, scaledFrame->texture());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawQuad(viewSize);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    program->bind();
}

void QtCloud::startMeasuring()
{
    if (pace.isFixed())
        return;
    const int pixels = pace.framebufferWidth() * pace.framebufferHeight();
    if (frameQuery) {
        // The result of an earlier frame's query, once the GPU has got that far: one query
        // is in flight at a time, and no frame waits for one.
        if (queryPending) {
            if (!frameQuery->isResultAvailable())
                return;
            pace.frameDrawn(double(frameQuery->waitForResult()) / 1e6, queryPixels);
            queryPending = false;
        }
        queryPixels = pixels;
        frameQuery->begin();
        return;
    }
    queryPixels = pixels;
    frameClock.start();
}

void QtCloud::finishMeasuring()
{
    if (pace.isFixed())
        return;
    if (frameQuery) {
        if (frameQuery->isCreated() && !queryPending) {
            frameQuery->end();
            queryPending = true;
        }
        return;
    }
    // Without timer queries only a finished frame tells what it cost.
    glFinish();
    pace.frameDrawn(double(frameClock.nsecsElapsed()) / 1e6, queryPixels);
}

void QtCloud::probeFrameCost()
{
    QOpenGLFramebufferObject probe(probeSize);
    probe.bind();
    glViewport(0, 0, probeSize.width(), probeSize.height());
    setupProjection(probeSize);
    // The first draw has the driver compile the program; only the second is the frame's cost.
    drawClouds(probeSize, probeSize, QPointF(), 0.0f);
    glFinish();
    QElapsedTimer probeClock;
    probeClock.start();
    drawClouds(probeSize, probeSize, QPointF(), 0.0f);
    glFinish();
    pace.startFromProbe(double(probeClock.nsecsElapsed()) / 1e6,
                        probeSize.width() * probeSize.height());
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
}

int QtCloud::largestFramebufferSide()
{
    GLint textureSide = 0;
    GLint renderbufferSide = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferSide);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({textureSide, renderbufferSide, viewport[0], viewport[1]});
}

float QtCloud::animationTime() const
{
    return clock->frameTime(this);
}

QSize QtCloud::deviceSize() const
{
    return size() * devicePixelRatioF();
}

void QtCloud::setupProjection(const QSize &size)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, size.width(), 0.0, size.height(), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

bool QtCloud::buildShaderProgram()
{
    program = std::make_unique<QOpenGLShaderProgram>();
    const bool built =
        program->create() &&
        program->addShaderFromSourceFile(QOpenGLShader::Vertex, QStringLiteral(":/vertex.glsl")) &&
        program->addShaderFromSourceFile(QOpenGLShader::Fragment,
                                         QStringLiteral(":/fragment.glsl")) &&
        program->link() && program->bind();
    if (!built) {
        ProblemReport::shaderBuildFailed(program->log());
        program.reset();
    }
    return built;
}

QString QtCloud::openGLShortcoming(QOpenGLContext *context)
{
    const bool hasShaders = QOpenGLShaderProgram::hasOpenGLShaderPrograms(context);
    if (context->format().version() >= ProblemReport::neededOpenGLVersion && hasShaders)
        return QString();
    const auto text = [context](GLenum name) {
        return QString::fromLatin1(
            reinterpret_cast<const char *>(context->functions()->glGetString(name)));
    };
    const QString found = QStringLiteral("this system offers OpenGL \"%1\" on \"%2\"")
                              .arg(text(GL_VERSION), text(GL_RENDERER));
    return hasShaders ? found : found + QStringLiteral(" without shader programs");
}

void QtCloud::reportUnusableOpenGL(const QString &finding)
{
    if (openGLProblemReported)
        return;
    openGLProblemReported = true;
    ProblemReport::unusableOpenGL(finding);
}

bool QtCloud::checkOpenGLContext()
{
    QOpenGLContext probe;
    QOffscreenSurface surface;
    surface.create();
    QString shortcoming = noContextFinding();
    if (probe.create() && probe.makeCurrent(&surface)) {
        shortcoming = openGLShortcoming(&probe);
        probe.doneCurrent();
    }
    if (shortcoming.isEmpty())
        return true;
    ProblemReport::unusableOpenGL(shortcoming);
    return false;
}
