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

protected:
    void timerEvent(QTimerEvent *event) override;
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

    QString logFilePath;
    QElapsedTimer clock;
    std::unique_ptr<QvGeometry> quad;
    std::unique_ptr<QOpenGLShaderProgram> program;
    // Set while the toolkit redraws for a resize of a window that is not on screen yet.
    bool resizingOffScreen = false;
};
