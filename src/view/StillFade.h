#pragma once

#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QSize>
#include <memory>

class QvGeometry;

// The flight's first frame drawn with OpenGL over a view: whole while the cloud program is
// built, then, where the view's shape differs from the still's and so frames the first live
// frames differently, fading out over them instead of jumping. Its GL objects are made and
// freed with the view's context current.
class StillFade : protected QOpenGLFunctions {
public:
    StillFade();
    ~StillFade();

    void initialize();
    // Safe to call again, and before initialize.
    void release();

    // The still, cropped to cover the bound framebuffer of this size.
    void draw(const QSize &framebufferSize);
    // Before each live frame: the first one starts the fade.
    void liveFrameBegins();
    // After each live frame: the still over it, fainter with every frame until it is gone.
    void fadeOver(const QSize &framebufferSize);

private:
    void drawWithOpacity(const QSize &framebufferSize, float opacity);

    GLuint texture = 0;
    std::unique_ptr<QvGeometry> quad;
    // Runs from the first live frame on.
    QElapsedTimer sinceFirstLiveFrame;
};
