/*
 * Uploads the first frame as one texture and draws it over a framebuffer, whole or fading. Both
 * ways end in drawWithOpacity, which dereferences the quad that initialize makes, so initialize
 * comes first. The fade follows a clock that liveFrameBegins starts and fadeOver reads, not a
 * count of frames.
 */
#include "StillFade.h"

#include "FirstFrame.h"
#include "QuadPlacement.h"
#include "QvGeometryRectangle.h"

namespace {
constexpr float fadeMs = 400.0f;
// Every OpenGL 1.1 driver takes textures of these sides; the still is stretched back to
// its own shape when drawn.
const QSize textureSize(1024, 512);
} // namespace

StillFade::StillFade() = default;

StillFade::~StillFade() = default;

void StillFade::initialize()
{
    initializeOpenGLFunctions();
    quad = std::make_unique<QvGeometryRectangle>(nullptr);
    quad->initialize();
    const QImage still =
        FirstFrame::stretched(QRectF(QPointF(0.0, 0.0), QSizeF(FirstFrame::image().size())),
                              textureSize, QImage::Format_RGBA8888);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, still.width(), still.height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, still.constBits());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void StillFade::release()
{
    quad.reset();
    // Never made, the function table stays unresolved.
    if (texture != 0)
        glDeleteTextures(1, &texture);
    texture = 0;
}

void StillFade::draw(const QSize &framebufferSize)
{
    drawWithOpacity(framebufferSize, 1.0f);
}

void StillFade::liveFrameBegins()
{
    // Later frames must not restart the clock, or the fade would never end.
    if (!sinceFirstLiveFrame.isValid())
        sinceFirstLiveFrame.start();
}

void StillFade::fadeOver(const QSize &framebufferSize)
{
    const qint64 fadedMs = sinceFirstLiveFrame.elapsed();
    // At 100 ms the opacity is 0.75; from 400 ms on nothing is drawn, so it never falls to zero or
    // below.
    if (!FirstFrame::sameShape(framebufferSize) && fadedMs < fadeMs)
        drawWithOpacity(framebufferSize, 1.0f - float(fadedMs) / fadeMs);
}

void StillFade::drawWithOpacity(const QSize &framebufferSize, float opacity)
{
    const QRectF cover = FirstFrame::coverSource(FirstFrame::image().size(), framebufferSize);
    const QSizeF stillSize(FirstFrame::image().size());
    // Fractions of the still hold for the stretched texture too: x 240 of 1920 becomes 0.125.
    const QRectF source(cover.x() / stillSize.width(), cover.y() / stillSize.height(),
                        cover.width() / stillSize.width(), cover.height() / stillSize.height());
    QuadPlacement::drawTexture(*quad, texture, framebufferSize, source, false, opacity);
}
