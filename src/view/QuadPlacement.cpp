/*
 * Sets up the fixed-function state for drawing a quad over a whole framebuffer, in the context
 * that is current. drawTexture takes its vertex placement from cover and its texture placement
 * from readTexture, then draws the quad. Both helpers leave the modelview matrix selected.
 */
#include "QuadPlacement.h"

#include "QvGeometry.h"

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
    // The call written last acts first: t is scaled, then shifted, then flipped. With y 0.25 and
    // height 0.5, t 0 becomes 0.25, and 0.75 once flipped.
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

void drawTexture(QvGeometry &quad, GLuint texture, const QSize &framebufferSize,
                 const QRectF &source, bool flipRows, float opacity)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    if (opacity < 1.0f) {
        gl->glEnable(GL_BLEND);
        gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl->glDisable(GL_BLEND);
    }
    cover(framebufferSize);
    readTexture(source, flipRows);
    gl->glEnable(GL_TEXTURE_2D);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Under the default modulating texture environment, white keeps the texture's colours and
    // opacity scales its alpha, which the blending uses.
    glColor4f(1.0f, 1.0f, 1.0f, opacity);
    quad.draw();
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDisable(GL_TEXTURE_2D);
    gl->glDisable(GL_BLEND);
}

} // namespace QuadPlacement
