#pragma once

#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <memory>

class QvGeometry;

// One self-contained animated cloud view: its own clock, repaint timer, screen quad
// and shader program. Every frame is one quad covering the viewport; the fragment
// shader computes each pixel from the animation time and the view size.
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

protected:
    void timerEvent(QTimerEvent *event) override;
    // The toolkit creates the view's context when the view is first shown; if it could
    // not, the view says so here, as no initializeGL will ever run.
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

    // The shader's iTime: half the seconds since construction. Frame renderers
    // that need an exact moment give their own.
    virtual float animationTime() const;

private:
    // gl_FragCoord counts device pixels, so the shader's size and the quad must too.
    QSize deviceSize() const;
    void setupProjection();
    void buildShaderProgram();
    // Why the current context cannot run the cloud shaders; empty when it can.
    static QString openGLShortcoming(QOpenGLContext *context);
    // Says once per view why it shows no clouds.
    void reportUnusableOpenGL(const QString &finding);

    QString logFilePath;
    QElapsedTimer clock;
    std::unique_ptr<QvGeometry> quad;
    // Null while no build was tried: also when the context cannot run shaders at all.
    std::unique_ptr<QOpenGLShaderProgram> program;
    bool openGLProblemReported = false;
    // Set while the toolkit redraws for a resize of a window that is not on screen yet.
    bool resizingOffScreen = false;
};
