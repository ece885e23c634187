#pragma once

#include <QOpenGLFramebufferObject>
#include <QSize>
#include <memory>

// A framebuffer smaller than the view, whose texture is stretched over the view with
// linear filtering: the clouds are smooth, so the picture stays the same at fewer pixels.
class ScaledFramebuffer {
public:
    // Binds a framebuffer of this size for drawing, made anew only when the size changes.
    void bind(const QSize &size);
    // Its texture, holding what was drawn into it.
    GLuint texture() const { return frame->texture(); }
    // Frees the framebuffer; the view's context must be current.
    void reset() { frame.reset(); }

private:
    std::unique_ptr<QOpenGLFramebufferObject> frame;
};
