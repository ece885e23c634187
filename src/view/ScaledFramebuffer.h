#pragma once

#include <QOpenGLFramebufferObject>
#include <QRectF>
#include <QSize>
#include <memory>

// A framebuffer smaller than the view, whose texture is stretched over the view with
// linear filtering: the clouds are smooth, so the picture stays the same at fewer pixels.
// It holds a pixel of the picture beyond each edge of the view: the stretch blends the
// edge towards what lies beyond it, as everywhere else, instead of repeating the edge
// pixel, so that a part of a picture across screens meets its neighbour without a step.
class ScaledFramebuffer {
public:
    static constexpr int margin = 1;

    // Binds a framebuffer for a view drawn at scaledSize, margin included, made anew only
    // when the size changes; returns the framebuffer's size.
    QSize bind(const QSize &scaledSize);
    // Its texture, holding what was drawn into it.
    GLuint texture() const { return frame->texture(); }
    // Where a view of viewSize, drawn at scale framebuffer pixels to a view pixel, lies in
    // the texture, in texture coordinates with t growing downwards (rows read top first).
    QRectF viewSource(const QSize &viewSize, double scale) const;
    // Frees the framebuffer; the view's context must be current.
    void reset() { frame.reset(); }

private:
    std::unique_ptr<QOpenGLFramebufferObject> frame;
};
