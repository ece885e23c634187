#pragma once

#include "AnimationClock.h"
#include "FramePace.h"

#include <QElapsedTimer>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTimerQuery>
#include <QOpenGLWidget>
#include <memory>

class QvGeometry;

// One self-contained animated cloud view: its own clock, repaint timer, screen quad
// and shader program. Every frame is one quad covering a framebuffer; the fragment
// shader computes each pixel from the animation time and that framebuffer's size. Where
// the hardware cannot draw the whole view in a repaint tick, the quad goes into a smaller
// framebuffer which is then stretched over the view with linear filtering: the clouds
// are smooth, so the picture stays the same at fewer pixels.
class QtCloud : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT

public:
    explicit QtCloud(QWidget *parent = nullptr);
    ~QtCloud() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether this system gives an OpenGL context that can draw the clouds; when it does
    // not, says why as a view would. A window that holds a view is drawn through OpenGL as
    // a whole: without any context the toolkit draws none of its widgets, and where the
    // driver lacks OpenGL 2.0, as Windows' own renderer does, the toolkit crashes drawing
    // it. So every window asks this before it makes a view.
    static bool checkOpenGLContext();

    // False until OpenGL was set up, and when the cloud program could not be built or
    // the context cannot run it.
    bool drawsClouds() const { return drawing == Drawing::Clouds; }
    // The share of the view's width and height the last frame was rendered at.
    double renderScale() const;

    // Shows the part of a larger picture that lies under this view: the picture is whole
    // pixels large and the view's top-left pixel lies at offset in it (device pixels,
    // counted from the top left). Views that show parts of one picture also share a
    // clock. An empty whole shows the view's own picture again.
    void setSpan(const QPoint &offset, const QSize &whole);
    void shareClock(std::shared_ptr<AnimationClock> shared);

protected:
    void timerEvent(QTimerEvent *event) override;
    // The toolkit creates the view's context when the view is first shown; if it could
    // not, the view says so here, as no initializeGL will ever run.
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

    // The shader's iTime: the view's clock, which starts at construction. Frame renderers
    // that need an exact moment give their own.
    virtual float animationTime() const;
    // Renders every frame at this scale instead of following the hardware's pace, for
    // frame renderers whose image must depend on time and size alone.
    void fixRenderScale(double scale);

private:
    // Decided once in initializeGL: nothing is decided again per frame.
    enum class Drawing {
        Undecided,
        // No usable OpenGL: black, no timer.
        Black,
        // The program did not build: the quad with the fixed pipeline, no timer.
        PlainQuad,
        Clouds,
    };

    // gl_FragCoord counts device pixels, so the shader's size and the quad must too.
    QSize deviceSize() const;
    void setupProjection(const QSize &size);
    bool buildShaderProgram();
    // Why the current context cannot run the cloud shaders; empty when it can.
    static QString openGLShortcoming(QOpenGLContext *context);
    // Says once per view why it shows no clouds.
    void reportUnusableOpenGL(const QString &finding);
    // The largest framebuffer side the driver allows.
    int largestFramebufferSide();
    // What a frame costs on this hardware, before the first frame is drawn.
    void probeFrameCost();
    // The clouds at this time over the bound framebuffer of this size, which shows the
    // part of a picture of picture pixels whose lower-left corner lies at offset in it.
    void drawClouds(const QSize &size, const QSizeF &picture, const QPointF &offset, float time);
    // The view's part of its picture over the bound framebuffer, with scale framebuffer
    // pixels to a device pixel in both directions, so that the part keeps its place in the
    // picture at any scale; margin framebuffer pixels of the picture around it.
    void drawPart(const QSize &framebufferSize, double scale, int margin = 0);
    // The quad over the whole framebuffer, with whatever program and texture are bound.
    void drawQuad(const QSize &size);
    // Draws the clouds into the scaled framebuffer and stretches that over the view.
    void drawScaled(const QSize &viewSize);
    // Around a frame's GL work: hand the pace what frames cost.
    void startMeasuring();
    void finishMeasuring();

    std::shared_ptr<AnimationClock> clock = std::make_shared<AnimationClock>();
    QPoint spanOffset;
    QSize spanWhole;
    Drawing drawing = Drawing::Undecided;
    std::unique_ptr<QvGeometry> quad;
    std::unique_ptr<QOpenGLShaderProgram> program;
    // Made when the scale or the view's size changes, never per frame.
    std::unique_ptr<QOpenGLFramebufferObject> scaledFrame;
    // GPU time where the context has timer queries, else the wall time of a finished frame.
    std::unique_ptr<QOpenGLTimerQuery> frameQuery;
    bool queryPending = false;
    int queryPixels = 0;
    QElapsedTimer frameClock;
    FramePace pace;
    int largestSide = 0;
    bool openGLProblemReported = false;
    // Set while the toolkit redraws for a resize of a window that is not on screen yet.
    bool resizingOffScreen = false;
};
