/*
 * Supplies the still picture and works out which part of it fills a view. The picture is decoded
 * once and shared, the crop is plain arithmetic on sizes, and the stretching paints that crop into
 * a new image.
 */
#include "FirstFrame.h"

#include <QPainter>

// Outside any namespace, as the resource's registration function is.
static void registerFirstFrameResource()
{
    Q_INIT_RESOURCE(firstframe);
}

namespace FirstFrame {

const QImage &image()
{
    // The resource must be registered before its path can be opened; the static runs both steps
    // once, at the first call.
    static const QImage still = [] {
        registerFirstFrameResource();
        return QImage(QStringLiteral(":/first-frame.png"));
    }();
    return still;
}

QRectF coverSource(const QSize &imageSize, const QSize &viewSize)
{
    const QRectF whole(QPointF(0.0, 0.0), QSizeF(imageSize));
    if (viewSize.isEmpty() || imageSize.isEmpty())
        return whole;
    const double viewAspect = double(viewSize.width()) / viewSize.height();
    const double imageAspect = double(imageSize.width()) / imageSize.height();
    QSizeF shown(imageSize);
    // An image of 1920x1080 in an 800x600 view keeps its height and is cut to 1440 columns,
    // starting at column 240 once centred.
    if (viewAspect > imageAspect)
        shown.setHeight(imageSize.width() / viewAspect);
    else
        shown.setWidth(imageSize.height() * viewAspect);
    QRectF source(QPointF(0.0, 0.0), shown);
    source.moveCenter(whole.center());
    return source;
}

QImage stretched(const QRectF &source, const QSize &size, QImage::Format format)
{
    QImage picture(size, format);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The new image's pixels are uninitialised, so the still replaces them rather than blending
    // with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0.0, 0.0), QSizeF(size)), image(), source);
    return picture;
}

bool sameShape(const QSize &viewSize)
{
    const QSizeF shown = coverSource(image().size(), viewSize).size();
    const QSizeF whole(image().size());
    return whole.width() - shown.width() < 1.0 && whole.height() - shown.height() < 1.0;
}

} // namespace FirstFrame
