#pragma once

#include "AnimationClock.h"
#include "CloudRenderer.h"
#include "FramePace.h"
#include "RepaintTick.h"
#include "StillFade.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <memory>

class CloudProgram;
class ProgramBuilder;

// One self-contained animated cloud view: its own clock, repaint timer and pace around the
// cloud renderer. From the moment it is shown it shows the flight's first frame as a still,
// while the program is built on a thread of its own; the flight starts where the still left
// it, with the first live frame. Where the hardware cannot draw the whole view in a repaint
// tick, the pace has the renderer draw fewer pixels and stretch them over the view.
class QtCloud : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT

public:
    explicit QtCloud(QWidget *parent = nullptr);
    ~QtCloud() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A view's smallest size in a layout, also for whatever stands in for one there.
    static QSize smallestSize(const QWidget *widget);

    // False until the first live frame can be drawn, and for good when the cloud program
    // could not be built or the context cannot run it.
    bool drawsClouds() const { return drawing == Drawing::Clouds; }
    // The share of the view's width and height the last frame was rendered at.
    double renderScale() const;

    // Shows the part of a larger picture that lies under this view: the picture is whole
    // pixels large and the view's top-left pixel lies at offset in it (device pixels,
    // counted from the top left). Views that show parts of one picture also share a
    // clock. An empty whole shows the view's own picture again.
    void setSpan(const QPoint &offset, const QSize &whole);
    void shareClock(std::shared_ptr<AnimationClock> shared);

    // The flight's pace, a multiple of its own (views that share a clock share it too).
    void setSpeed(double speed);
    double flightSpeed() const { return clock->speed(); }
    // At most this many frames a second (the repaint tick); where the hardware cannot draw
    // the whole view that often, each frame's longer budget is spent on a sharper picture.
    void setFrameRate(int framesPerSecond);
    int frameIntervalMs() const { return repaintTick.intervalMs(); }

    // Whoever knows that nobody could see the view (covered, display asleep) says so here:
    // a frame nobody sees costs as much as any other. Only drawing waits: the clock runs
    // on, and the first frame after resuming shows the moment it is then.
    void setPaused(bool paused);

protected:
    // Asked once, before the view's window first appears, at the size it will have: true
    // where the window system then shows the still by itself until the view's first frame.
    virtual bool showsStillBeforeContext() { return false; }

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    // The toolkit creates the view's context when the view is first shown; if it could
    // not, the view says so here, as no initializeGL will ever run.
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void initializeGL() override;
    void paintGL() override;

    // The shader's iTime: half the seconds since the first live frame (of any view that
    // shares the clock). Frame renderers that need an exact moment give their own.
    virtual float animationTime() const;
    // For frame renderers, whose image must depend on time and size alone: the program
    // is built before the first frame, which is then live, and every frame is drawn at
    // this scale instead of following the hardware's pace.
    void renderExactly(double scale);

private:
    enum class Drawing {
        Undecided,
        // The still for good: the context cannot run the program, or it did not build.
        Still,
        // The still while the program is built.
        Building,
        Clouds,
    };

    // gl_FragCoord counts device pixels, so the shader's size and the quad must too.
    QSize deviceSize() const;
    // A view that is a window of its own shows each live frame by drawing it straight into
    // the window; false where it cannot, and the toolkit draws and composes it instead.
    bool presentStraight();
    // The framebuffer a frame ends in: the window's own while presenting straight, else the
    // toolkit's framebuffer of the view.
    GLuint frameTarget() const;
    // Makes the context that the window's appearance did not wait for.
    void makeDeferredContext();
    // From the first live frame, or a new size, on the view draws into its window itself.
    void leaveStillUnderneath();
    // Says so where the toolkit could not make the view's context.
    void checkContextMade();
    // Takes the program once its build has ended; true when the clouds can start.
    bool takeBuiltProgram();
    // The clouds from now on, or the still for good where the program did not build.
    bool startClouds(std::unique_ptr<CloudProgram> built);
    // Frees what the view made in its context, and stops its tick, until the next initializeGL.
    void releaseGLObjects();
    // Says once per view why it shows no clouds.
    void reportUnusableOpenGL(const QString &finding);

    std::shared_ptr<AnimationClock> clock = std::make_shared<AnimationClock>();
    RepaintTick repaintTick;
    QPoint spanOffset;
    QSize spanWhole;
    Drawing drawing = Drawing::Undecided;
    bool paused = false;
    bool exact = false;
    std::unique_ptr<ProgramBuilder> builder;
    CloudRenderer renderer;
    StillFade still;
    FramePace pace;
    bool openGLProblemReported = false;
    QMetaObject::Connection contextGoing;
    // Set while the toolkit redraws for a resize of a window that is not on screen yet.
    bool resizingOffScreen = false;
    // Set from the first resize until the context is made after the window appeared.
    bool contextDeferred = false;
    // Set while the window system shows the still in the view's window: the view draws
    // nothing there, and the toolkit composes nothing, until the first live frame.
    bool stillUnderneath = false;
    bool presentingStraight = false;
    bool straightFramePosted = false;
};
