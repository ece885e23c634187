#pragma once

#include <QRectF>
#include <QSize>
#include <qopengl.h>

class QvGeometry;

// Where the screen quad (a unit square centred on the origin) goes. Every draw sets what
// it needs here, so no draw depends on state another one left behind.
namespace QuadPlacement {

// Viewport and fixed-function matrices such that the quad, drawn next with the current
// context, covers the bound framebuffer of this size exactly: the translation moves the
// quad into the unit square, the scale stretches that to the size, and the orthographic
// projection maps the size onto the whole clip rectangle.
void cover(const QSize &framebufferSize);

// The texture matrix such that the quad's texture coordinates (s right, t down, 0 to 1)
// read this part of a texture, given in the same coordinates. A framebuffer's texture
// stores its rows bottom up: flipRows reads it the right way up.
void readTexture(const QRectF &source, bool flipRows);

// The quad over the bound framebuffer of this size, showing the part source of the texture
// (read as readTexture reads it), blended over what the framebuffer holds below full opacity.
void drawTexture(QvGeometry &quad, GLuint texture, const QSize &framebufferSize,
                 const QRectF &source, bool flipRows, float opacity);

} // namespace QuadPlacement
