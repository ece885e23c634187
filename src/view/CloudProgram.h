#pragma once

#include <QOpenGLShaderProgram>
#include <QSize>
#include <memory>

class QvGeometry;

// The cloud shader program, built from the resources, with the places of its uniforms
// looked up once: the fragment shader computes every pixel from the time and the size.
class CloudProgram {
public:
    // Builds with the current context; null when it does not build, with the driver's
    // log in *log.
    static std::unique_ptr<CloudProgram> build(QString *log);
    // The same, with the log reported as every failure to draw the clouds is.
    static std::unique_ptr<CloudProgram> buildOrReport();

    // The clouds at this time over the whole bound framebuffer of this size, drawn as the
    // quad with the program bound for this draw only, without blending. The framebuffer
    // shows the part of a picture of picture pixels whose lower-left corner lies at offset
    // in it; a framebuffer that shows a whole picture passes its own size and no offset.
    void draw(QvGeometry &quad, const QSize &framebufferSize, const QSizeF &picture,
              const QPointF &offset, float time);

    // The program's object lives on for the thread that draws with it from now on.
    void moveToThread(QThread *thread) { program.moveToThread(thread); }

private:
    CloudProgram() = default;

    QOpenGLShaderProgram program;
    int offsetLocation = -1;
    int timeLocation = -1;
    int widthLocation = -1;
    int heightLocation = -1;
};
