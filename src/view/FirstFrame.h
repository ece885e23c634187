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

// The part source of the still, stretched smoothly over an image of size in format, made
// on the calling thread alone. The toolkit's own smooth scaling hands rows to its thread
// pool and waits for them on the caller's stack, and a pool thread may still write there
// after the caller has gone on: that overwrote the stack guard of the driver's next call
// and aborted the saver at its start.
QImage stretched(const QRectF &source, const QSize &size, QImage::Format format);

} // namespace FirstFrame
