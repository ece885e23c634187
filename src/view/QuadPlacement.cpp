#include "QuadPlacement.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace QuadPlacement {

void cover(const QSize &framebufferSize)
{
    const double width = framebufferSize.width();
    const double height = framebufferSize.height();
    QOpenGLContext::currentContext()->functions()->glViewport(0, 0, framebufferSize.width(),
                                                              framebufferSize.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScaled(width, height, 1.0);
    glTranslated(0.5, 0.5, 0.0);
}

void readTexture(const QRectF &source, bool flipRows)
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (flipRows) {
        glTranslated(0.0, 1.0, 0.0);
        glScaled(1.0, -1.0, 1.0);
    }
    glTranslated(source.x(), source.y(), 0.0);
    glScaled(source.width(), source.height(), 1.0);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace QuadPlacement
