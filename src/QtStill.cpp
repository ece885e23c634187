#include "QtStill.h"

#include <QOpenGLContext>

QtStill::QtStill(float time, QWidget *parent) : QtCloud(parent), time(time) {}

QImage QtStill::render()
{
    // The toolkit draws a fresh frame for every grab, also while the widget is hidden.
    const QImage frame = grabFramebuffer();
    if (frame.isNull())
        return frame;
    return frame.convertToFormat(QImage::Format_RGB32);
}

bool QtStill::drawsClouds()
{
    if (!context())
        return false;
    makeCurrent();
    // A successful build leaves the program bound; nothing else unbinds it.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    doneCurrent();
    return program != 0;
}

float QtStill::animationTime() const
{
    return time;
}
