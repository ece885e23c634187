#include "QtCloud.h"

#include "CloudProgram.h"
#include "OpenGLSupport.h"
#include "ProblemReport.h"
#include "ProgramBuilder.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QWindow>

namespace {
// A live frame that the view draws itself, as it comes up in the event queue.
const QEvent::Type straightFrameEvent = QEvent::Type(QEvent::registerEventType());
} // namespace

QtCloud::QtCloud(QWidget *parent)
    : QOpenGLWidget(parent), repaintTick(this), pace(repaintTick.intervalMs())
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
    renderer.release();
    still.release();
    doneCurrent();
    // A new context starts over with initializeGL, and its own tick.
    repaintTick.stop();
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
    if (repaintTick.setFrameRate(framesPerSecond))
        pace.setTick(repaintTick.intervalMs());
}

void QtCloud::setPaused(bool pause)
{
    if (pause == paused)
        return;
    paused = pause;
    if (paused)
        return;
    // Its tick stopped while it was paused (timerEvent).
    if (drawing == Drawing::Clouds)
        repaintTick.start();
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
    if (paused && drawing == Drawing::Clouds && repaintTick.isRunning()) {
        repaintTick.stop();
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
    still.initialize();

    // Remote desktops and virtual machines often offer less. Without a program there is
    // nothing to animate: the still stays, and no timer runs.
    const QString shortcoming = OpenGLSupport::shortcoming(context());
    if (!shortcoming.isEmpty()) {
        reportUnusableOpenGL(shortcoming);
        drawing = Drawing::Still;
        return;
    }
    renderer.initialize(context());
    if (exact) {
        startClouds(CloudProgram::buildOrReport());
        return;
    }
    builder = std::make_unique<ProgramBuilder>(context());
    drawing = Drawing::Building;
    repaintTick.start();
}

bool QtCloud::takeBuiltProgram()
{
    const ProgramBuilder::Outcome outcome = builder->outcome();
    if (outcome == ProgramBuilder::Outcome::Running)
        return false;
    makeCurrent();
    if (outcome == ProgramBuilder::Outcome::Built)
        pace.startFromProbe(builder->probeMs(), ProgramBuilder::probePixels());
    const bool started = startClouds(builder->takeProgram());
    builder.reset();
    doneCurrent();
    return started;
}

bool QtCloud::startClouds(std::unique_ptr<CloudProgram> built)
{
    if (!built) {
        // A failed build has been reported; the still does not change, so no timer runs.
        drawing = Drawing::Still;
        repaintTick.stop();
        return false;
    }
    renderer.setProgram(std::move(built));
    drawing = Drawing::Clouds;
    return true;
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
            still.draw(deviceSize());
        return;
    case Drawing::Clouds:
        break;
    }
    leaveStillUnderneath();
    still.liveFrameBegins();
    // Also a hidden view that is only grabbed draws without a resize first.
    const QSize size = deviceSize();
    renderer.reshape(size, spanOffset, spanWhole);
    renderer.draw(frameTarget(), animationTime(), pace);
    if (!exact)
        still.fadeOver(size);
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
