#include "ScaledFramebuffer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

void ScaledFramebuffer::bind(const QSize &size)
{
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
}
