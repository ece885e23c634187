/*
 * Keeps one framebuffer for frames drawn smaller than the view and finds the view's part in its
 * texture. bind must come before viewSource, which reads the framebuffer's size.
 */
#include "ScaledFramebuffer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

QSize ScaledFramebuffer::bind(const QSize &scaledSize)
{
    // The margin counts on both sides: 100x50 becomes 102x52.
    const QSize size = scaledSize + QSize(2, 2) * margin;
    if (!frame || frame->size() != size) {
        frame = std::make_unique<QOpenGLFramebufferObject>(size);
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        gl->glBindTexture(GL_TEXTURE_2D, frame->texture());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    frame->bind();
    return size;
}

QRectF ScaledFramebuffer::viewSource(const QSize &viewSize, double scale) const
{
    const QSizeF whole(frame->size());
    // A 200x100 view at scale 0.5 covers 100x50 of a 102x52 framebuffer, so its part starts at
    // 1/102 across and 1 - 51/52 = 1/52 down.
    const QSizeF shown = QSizeF(viewSize) * scale;
    // The framebuffer's rows run bottom up: the view lies margin rows above its bottom.
    return QRectF(margin / whole.width(), 1.0 - (margin + shown.height()) / whole.height(),
                  shown.width() / whole.width(), shown.height() / whole.height());
}
