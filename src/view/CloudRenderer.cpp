#include "CloudRenderer.h"

#include "CloudProgram.h"
#include "FrameCostMeter.h"
#include "FramePace.h"
#include "OpenGLSupport.h"
#include "QuadPlacement.h"
#include "QvGeometryRectangle.h"
#include "ScaledFramebuffer.h"

#include <algorithm>

CloudRenderer::CloudRenderer() = default;

CloudRenderer::~CloudRenderer() = default;

void CloudRenderer::initialize(QOpenGLContext *context)
{
    initializeOpenGLFunctions();
    quad = std::make_unique<QvGeometryRectangle>(nullptr);
    quad->initialize();
    largestSide = OpenGLSupport::largestFramebufferSide(context);
    cloudCost = std::make_unique<FrameCostMeter>(context, &FramePace::frameDrawn);
    stretchCost = std::make_unique<FrameCostMeter>(context, &FramePace::stretchDrawn);
    scaledFrame = std::make_unique<ScaledFramebuffer>();
}

void CloudRenderer::setProgram(std::unique_ptr<CloudProgram> built)
{
    program = std::move(built);
}

void CloudRenderer::release()
{
    cloudCost.reset();
    stretchCost.reset();
    scaledFrame.reset();
    program.reset();
    quad.reset();
}

void CloudRenderer::reshape(const QSize &size, const QPoint &offset, const QSize &whole)
{
    targetSize = size;
    spanOffset = offset;
    spanWhole = whole;
}

void CloudRenderer::draw(GLuint target, float time, FramePace &pace)
{
    pace.setView(targetSize.width(), targetSize.height(), largestSide);
    if (pace.scale() < 1.0) {
        drawScaled(target, time, pace);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    cloudCost->start(pace, targetSize.width() * targetSize.height());
    drawPart(targetSize, 1.0, 0, time);
    cloudCost->finish(pace);
}

void CloudRenderer::drawPart(const QSize &framebufferSize, double scale, int margin, float time)
{
    const QSize whole = spanWhole.isEmpty() ? targetSize : spanWhole;
    // gl_FragCoord counts from the bottom left, the span from the top left.
    const QPointF offset(spanOffset.x(), whole.height() - spanOffset.y() - targetSize.height());
    program->draw(*quad, framebufferSize, QSizeF(whole) * scale,
                  offset * scale - QPointF(margin, margin), time);
}

void CloudRenderer::drawScaled(GLuint target, float time, FramePace &pace)
{
    const QSize scaledSize(pace.framebufferWidth(), pace.framebufferHeight());
    // One scale both ways, however the framebuffer's sides were rounded: the picture keeps
    // its proportions, and a part of a picture across screens its place, whatever scale
    // each screen draws at. The framebuffer may then reach a fraction of a pixel beyond
    // the target, which the stretch leaves out.
    const double scale = std::min(double(scaledSize.width()) / targetSize.width(),
                                  double(scaledSize.height()) / targetSize.height());
    const QSize framebufferSize = scaledFrame->bind(scaledSize);
    cloudCost->start(pace, scaledSize.width() * scaledSize.height());
    drawPart(framebufferSize, scale, ScaledFramebuffer::margin, time);
    cloudCost->finish(pace);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    stretchCost->start(pace, targetSize.width() * targetSize.height());
    QuadPlacement::drawTexture(*quad, scaledFrame->texture(), targetSize,
                               scaledFrame->viewSource(targetSize, scale), true, 1.0f);
    stretchCost->finish(pace);
}
