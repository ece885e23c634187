#include "QtCloud.h"

#include "CloudProgram.h"
#include "FirstFrame.h"
#include "FrameCostMeter.h"
#include "OpenGLSupport.h"
#include "ProblemReport.h"
#include "ProgramBuilder.h"
#include "QuadPlacement.h"
#include "QvGeometryRectangle.h"
#include "ScaledFramebuffer.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>

namespace {
// A live frame that the view draws itself, as it comes up in the event queue.
const QEvent::Type straightFrameEvent = QEvent::Type(QEvent::registerEventType());
// The repaint tick unless the user chose fewer frames a second.
constexpr int defaultRepaintIntervalMs = 25;
// Where the view's shape differs from the still's, the first live frames are framed
// differently: the still fades out over them instead of jumping.
constexpr float crossFadeMs = 400.0f;
// Every OpenGL 1.1 driver takes textures of these sides; the still is stretched back to
// its own shape when drawn.
const QSize stillTextureSize(1024, 512);
} // namespace

QtCloud::QtCloud(QWidget *parent)
    : QOpenGLWidget(parent), repaintIntervalMs(defaultRepaintIntervalMs), pace(repaintIntervalMs)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QtCloud::~QtCloud()
{
    // The base takes the context down after this: this view is no longer there to hear it.
    disconnect(contextGoing);
    releaseGLObjects();
}

void QtCloud::releaseGLObjects()
{
    // GL objects are freed at once only while their context is current.
    makeCurrent();
    builder.reset();
    cloudCost.reset();
    stretchCost.reset();
    scaledFrame.reset();
    program.reset();
    quad.reset();
    // A view never shown has no context, and its function table stays unresolved.
    if (stillTexture != 0)
        glDeleteTextures(1, &stillTexture);
    stillTexture = 0;
    doneCurrent();
    // A new context starts over with initializeGL, and its own tick.
    if (repaintTimer != 0)
        killTimer(repaintTimer);
    repaintTimer = 0;
    drawing = Drawing::Undecided;
}

QSize QtCloud::smallestSize(const QWidget *widget)
{
    return QSize(widget->logicalDpiX() * 3 / 2, widget->logicalDpiY());
}

QSize QtCloud::minimumSizeHint() const
{
    return smallestSize(this);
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
    // The speed set so far goes with the view to the clock it shares.
    const double speed = clock->speed();
    clock = std::move(shared);
    setSpeed(speed);
}

void QtCloud::setSpeed(double speed)
{
    if (clock->speed() != speed)
        clock->setSpeed(speed);
}

void QtCloud::setFrameRate(int framesPerSecond)
{
    const int interval = std::max(1, 1000 / std::max(1, framesPerSecond));
    if (interval == repaintIntervalMs)
        return;
    repaintIntervalMs = interval;
    pace.setTick(repaintIntervalMs);
    // The still waits for nothing but the build, which the tick also looks after.
    if (repaintTimer != 0) {
        killTimer(repaintTimer);
        repaintTimer = startTimer(repaintIntervalMs, Qt::CoarseTimer);
    }
}

void QtCloud::setPaused(bool pause)
{
    if (pause == paused)
        return;
    paused = pause;
    if (paused)
        return;
    // Its tick stopped while it was paused (timerEvent).
    if (drawing == Drawing::Clouds && repaintTimer == 0)
        repaintTimer = startTimer(repaintIntervalMs, Qt::CoarseTimer);
    update();
}

void QtCloud::renderExactly(double scale)
{
    exact = true;
    pace.fixScale(scale);
}

void QtCloud::timerEvent(QTimerEvent *event)
{
    QOpenGLWidget::timerEvent(event);
    // The still stays as it is drawn until the program is there.
    if (drawing == Drawing::Building && !takeBuiltProgram())
        return;
    // Nobody sees the flight: its tick stops until the view may draw again, so that a paused
    // view wakes for nothing.
    if (paused && drawing == Drawing::Clouds && repaintTimer != 0) {
        killTimer(repaintTimer);
        repaintTimer = 0;
        return;
    }
    // The toolkit knows what its window system tells of its windows: on Wayland the
    // compositor's frame callbacks stop for a surface nobody sees, and it is no longer exposed.
    const QWindow *topLevel = window()->windowHandle();
    if (paused || !topLevel || !topLevel->isExposed())
        return;
    // As the toolkit's own repaints do, the frame waits behind every event already queued,
    // input above all: drawn here, with the tick overdue after every slow frame, it would
    // be drawn before them.
    if (!straightFramePosted) {
        straightFramePosted = true;
        QCoreApplication::postEvent(this, new QEvent(straightFrameEvent), Qt::LowEventPriority);
    }
}

bool QtCloud::presentStraight()
{
    // The toolkit draws a view through a framebuffer of its own, which it then composes into
    // the window together with the window's other pixels, uploaded anew each frame: on a
    // processor that draws OpenGL itself that costs more than the clouds at the lowest scale.
    // A view that is its own window needs none of it: the same context, current on the
    // window, draws there. The still and every frame that the toolkit asks for (an expose,
    // a resize) still go the toolkit's way.
    QWindow *ownWindow = windowHandle();
    if (drawing != Drawing::Clouds || exact || !isWindow() || !ownWindow ||
        QGuiApplication::platformName() != QLatin1String("xcb") ||
        !context()->makeCurrent(ownWindow))
        return false;
    presentingStraight = true;
    // The toolkit binds its framebuffer before it asks for a frame; the context keeps that
    // one bound from its last use, so the window's own is bound here.
    glBindFramebuffer(GL_FRAMEBUFFER, frameTarget());
    paintGL();
    presentingStraight = false;
    context()->swapBuffers(ownWindow);
    emit frameSwapped();
    return true;
}

GLuint QtCloud::frameTarget() const
{
    return presentingStraight ? context()->defaultFramebufferObject() : defaultFramebufferObject();
}

bool QtCloud::event(QEvent *event)
{
    if (event->type() == straightFrameEvent) {
        straightFramePosted = false;
        if (!paused && !presentStraight()) {
            leaveStillUnderneath();
            update();
        }
        return true;
    }
    // The toolkit would make the context at the Show event too.
    if (event->type() == QEvent::Show && contextDeferred)
        return QWidget::event(event);
    // Nothing to compose while the window system shows the still.
    if (event->type() == QEvent::UpdateRequest && stillUnderneath)
        return true;
    return QOpenGLWidget::event(event);
}

void QtCloud::showEvent(QShowEvent *event)
{
    QOpenGLWidget::showEvent(event);
    if (!contextDeferred)
        checkContextMade();
}

void QtCloud::checkContextMade()
{
    // The toolkit does not try while the view has no size.
    if (!isValid() && !size().isEmpty())
        reportUnusableOpenGL(OpenGLSupport::noContextFinding());
}

void QtCloud::resizeEvent(QResizeEvent *event)
{
    QWindow *topLevel = window()->windowHandle();
    const bool offScreen = topLevel && !topLevel->isExposed();
    // The toolkit makes the context at the first resize, before the window is on screen:
    // tens of milliseconds where the processor draws OpenGL, during which the window cannot
    // appear. Where the window system shows the still meanwhile, the window appears first
    // and the context follows at once.
    if (!isValid() && !isVisible() && offScreen && !contextDeferred && !event->size().isEmpty() &&
        showsStillBeforeContext()) {
        contextDeferred = true;
        stillUnderneath = true;
        QMetaObject::invokeMethod(this, &QtCloud::makeDeferredContext, Qt::QueuedConnection);
        // Whichever comes first: the context must be there at the first expose.
        topLevel->installEventFilter(this);
    } else if (stillUnderneath && event->size() != event->oldSize()) {
        // The window system's picture has the first size; at any other the view draws the
        // still itself, as everywhere else.
        leaveStillUnderneath();
        update();
    }
    if (contextDeferred) {
        QWidget::resizeEvent(event);
        return;
    }
    // The toolkit draws a frame on every resize, but before the window is on screen its
    // first expose draws that frame again.
    resizingOffScreen = offScreen;
    QOpenGLWidget::resizeEvent(event);
    resizingOffScreen = false;
}

bool QtCloud::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Expose)
        return QOpenGLWidget::eventFilter(watched, event);
    makeDeferredContext();
    // Composing the view into the window would show the same picture, after the toolkit
    // compiled its composing program and the view its drawing of the still, on this thread,
    // where they would keep a key waiting. The toolkit only learns that the window is on
    // screen, as it would from the expose.
    if (stillUnderneath && static_cast<QWindow *>(watched)->isExposed()) {
        window()->setAttribute(Qt::WA_Mapped);
        return true;
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

void QtCloud::leaveStillUnderneath()
{
    if (!stillUnderneath)
        return;
    stillUnderneath = false;
    if (QWindow *topLevel = window()->windowHandle())
        topLevel->removeEventFilter(this);
}

void QtCloud::makeDeferredContext()
{
    if (!contextDeferred)
        return;
    contextDeferred = false;
    QResizeEvent resize(size(), size());
    resizeEvent(&resize);
    checkContextMade();
}

void QtCloud::initializeGL()
{
    initializeOpenGLFunctions();
    // A view moved into another window gets a new context; what it made goes with the old one.
    disconnect(contextGoing);
    contextGoing =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &QtCloud::releaseGLObjects);
    quad = std::make_unique<QvGeometryRectangle>(nullptr);
    quad->initialize();
    const QImage still =
        FirstFrame::stretched(QRectF(QPointF(0.0, 0.0), QSizeF(FirstFrame::image().size())),
                              stillTextureSize, QImage::Format_RGBA8888);
    glGenTextures(1, &stillTexture);
    glBindTexture(GL_TEXTURE_2D, stillTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, still.width(), still.height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, still.constBits());
    glBindTexture(GL_TEXTURE_2D, 0);

    // Remote desktops and virtual machines often offer less. Without a program there is
    // nothing to animate: the still stays, and no timer runs.
    const QString shortcoming = OpenGLSupport::shortcoming(context());
    if (!shortcoming.isEmpty()) {
        reportUnusableOpenGL(shortcoming);
        drawing = Drawing::Still;
        return;
    }
    largestSide = OpenGLSupport::largestFramebufferSide(context());
    cloudCost = std::make_unique<FrameCostMeter>(context(), &FramePace::frameDrawn);
    stretchCost = std::make_unique<FrameCostMeter>(context(), &FramePace::stretchDrawn);
    scaledFrame = std::make_unique<ScaledFramebuffer>();
    if (exact) {
        QString log;
        std::unique_ptr<CloudProgram> built = CloudProgram::build(&log);
        if (!built) {
            ProblemReport::shaderBuildFailed(log);
            drawing = Drawing::Still;
            return;
        }
        startClouds(std::move(built));
        return;
    }
    builder = std::make_unique<ProgramBuilder>(context());
    drawing = Drawing::Building;
    repaintTimer = startTimer(repaintIntervalMs, Qt::CoarseTimer);
}

bool QtCloud::takeBuiltProgram()
{
    const ProgramBuilder::Outcome outcome = builder->outcome();
    if (outcome == ProgramBuilder::Outcome::Running)
        return false;
    makeCurrent();
    std::unique_ptr<CloudProgram> built = builder->takeProgram();
    QString log = builder->log();
    if (outcome == ProgramBuilder::Outcome::Built)
        pace.startFromProbe(builder->probeMs(), ProgramBuilder::probePixels());
    // A driver that shares no objects between contexts still builds it here, as slowly
    // as it must.
    else if (outcome == ProgramBuilder::Outcome::NoSharedContext)
        built = CloudProgram::build(&log);
    builder.reset();
    if (!built) {
        // A failed build has been reported; the still does not change, so no timer runs.
        ProblemReport::shaderBuildFailed(log);
        drawing = Drawing::Still;
        killTimer(repaintTimer);
        repaintTimer = 0;
        doneCurrent();
        return false;
    }
    startClouds(std::move(built));
    doneCurrent();
    return true;
}

void QtCloud::startClouds(std::unique_ptr<CloudProgram> built)
{
    program = std::move(built);
    drawing = Drawing::Clouds;
}

void QtCloud::paintGL()
{
    if (resizingOffScreen)
        return;
    switch (drawing) {
    case Drawing::Undecided:
        return;
    case Drawing::Still:
    case Drawing::Building:
        if (!stillUnderneath)
            drawStill(1.0f);
        return;
    case Drawing::Clouds:
        break;
    }
    leaveStillUnderneath();
    // The flight starts where the still left it: the first live frame is iTime 0.
    if (!sinceFirstLiveFrame.isValid())
        sinceFirstLiveFrame.start();
    const QSize size = deviceSize();
    // Also a hidden view that is only grabbed draws without a resize first.
    pace.setView(size.width(), size.height(), largestSide);
    if (renderScale() < 1.0) {
        drawScaled();
    } else {
        cloudCost->start(pace, size.width() * size.height());
        drawPart(size, 1.0, 0);
        cloudCost->finish(pace);
    }
    const qint64 fadedMs = sinceFirstLiveFrame.elapsed();
    if (!exact && !FirstFrame::sameShape(size) && fadedMs < crossFadeMs)
        drawStill(1.0f - float(fadedMs) / crossFadeMs);
}

void QtCloud::drawPart(const QSize &framebufferSize, double scale, int margin)
{
    const QSize view = deviceSize();
    const QSize whole = spanWhole.isEmpty() ? view : spanWhole;
    // gl_FragCoord counts from the bottom left, the span from the top left.
    const QPointF offset(spanOffset.x(), whole.height() - spanOffset.y() - view.height());
    program->draw(*quad, framebufferSize, QSizeF(whole) * scale,
                  offset * scale - QPointF(margin, margin), animationTime());
}

void QtCloud::drawScaled()
{
    const QSize viewSize = deviceSize();
    const QSize scaledSize(pace.framebufferWidth(), pace.framebufferHeight());
    // One scale both ways, however the framebuffer's sides were rounded: the picture keeps
    // its proportions, and a part of a picture across screens its place, whatever scale
    // each screen draws at. The framebuffer may then reach a fraction of a pixel beyond
    // the view, which the stretch leaves out.
    const double scale = std::min(double(scaledSize.width()) / viewSize.width(),
                                  double(scaledSize.height()) / viewSize.height());
    const QSize framebufferSize = scaledFrame->bind(scaledSize);
    cloudCost->start(pace, scaledSize.width() * scaledSize.height());
    drawPart(framebufferSize, scale, ScaledFramebuffer::margin);
    cloudCost->finish(pace);
    glBindFramebuffer(GL_FRAMEBUFFER, frameTarget());
    stretchCost->start(pace, viewSize.width() * viewSize.height());
    drawTexture(scaledFrame->texture(), scaledFrame->viewSource(viewSize, scale), true, 1.0f);
    stretchCost->finish(pace);
}

void QtCloud::drawStill(float opacity)
{
    const QRectF cover = FirstFrame::coverSource(FirstFrame::image().size(), deviceSize());
    const QSizeF stillSize(FirstFrame::image().size());
    const QRectF source(cover.x() / stillSize.width(), cover.y() / stillSize.height(),
                        cover.width() / stillSize.width(), cover.height() / stillSize.height());
    drawTexture(stillTexture, source, false, opacity);
}

void QtCloud::drawTexture(GLuint texture, const QRectF &source, bool flipRows, float opacity)
{
    if (opacity < 1.0f) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    QuadPlacement::cover(deviceSize());
    QuadPlacement::readTexture(source, flipRows);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1.0f, 1.0f, 1.0f, opacity);
    quad->draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

float QtCloud::animationTime() const
{
    return clock->frameTime(this);
}

QSize QtCloud::deviceSize() const
{
    return size() * devicePixelRatioF();
}

void QtCloud::reportUnusableOpenGL(const QString &finding)
{
    if (openGLProblemReported)
        return;
    openGLProblemReported = true;
    ProblemReport::unusableOpenGL(finding);
}
