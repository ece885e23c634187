#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

// The flight's first frame (iTime 0), rendered ahead by the frame renderer and shipped as
// a resource, so that every window shows the clouds from the moment it appears: building
// the cloud program and the driver's first compile take seconds on a slow machine.
namespace FirstFrame {

// The still; its aspect ratio is that of the common wide screens.
const QImage &image();

// The part of an image of imageSize that covers a view of viewSize: the largest centred
// rectangle with the view's aspect ratio, so the picture is cropped, never distorted.
QRectF coverSource(const QSize &imageSize, const QSize &viewSize);

// Whether a view of this size shows the still uncropped (within a pixel's worth).
bool sameShape(const QSize &viewSize);

} // namespace FirstFrame
