/*
 * Holds a square's corners and texture coordinates in buffers, filled by initialize and drawn as
 * one strip. Texture coordinates are handled here, while the base class draws from the positions
 * and indices.
 */
#include "QvGeometryRectangle.h"

#include <array>
#include <qopengl.h>

QvGeometryRectangle::QvGeometryRectangle(QObject *parent)
    : QvGeometry(parent),
      texCoordBuffer(std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer))
{
    texCoordBuffer->setUsagePattern(QOpenGLBuffer::StaticDraw);
}

QvGeometryRectangle::~QvGeometryRectangle()
{
    texCoordBuffer->destroy();
}

void QvGeometryRectangle::initialize()
{
    texCoordBuffer->create();
    // The base calls build, which uploads into texCoordBuffer too, so that buffer must exist by
    // now.
    QvGeometry::initialize();
}

void QvGeometryRectangle::build()
{
    // Bottom left, top left, bottom right, top right: the strip's triangles 0-1-2 and 1-2-3 share
    // a diagonal.
    const std::array<GLdouble, 8> positions{-0.5, -0.5, -0.5, 0.5, 0.5, -0.5, 0.5, 0.5};
    const std::array<GLdouble, 8> texCoords{0, 1, 0, 0, 1, 1, 1, 0};
    const std::array<GLuint, 4> indices{0, 1, 2, 3};
    upload(*vertexBuffer, positions.data(), sizeof positions);
    upload(*texCoordBuffer, texCoords.data(), sizeof texCoords);
    elementCount = int(indices.size());
    upload(*indexBuffer, indices.data(), sizeof indices);
}

void QvGeometryRectangle::draw()
{
    if (!texCoordBuffer->isCreated())
        return;
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    texCoordBuffer->bind();
    glTexCoordPointer(2, GL_DOUBLE, 0, nullptr);
    texCoordBuffer->release();
    QvGeometry::draw();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
