#include "QvGeometry.h"

#include <QOpenGLContext>
#include <qopengl.h>

QvGeometry::QvGeometry(QObject *parent)
    : QObject(parent), indexBuffer(std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::IndexBuffer)),
      vertexBuffer(std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer))
{
    indexBuffer->setUsagePattern(QOpenGLBuffer::StaticDraw);
    vertexBuffer->setUsagePattern(QOpenGLBuffer::StaticDraw);
}

QvGeometry::~QvGeometry()
{
    indexBuffer->destroy();
    vertexBuffer->destroy();
}

void QvGeometry::initialize()
{
    indexBuffer->create();
    vertexBuffer->create();
    build();
}

void QvGeometry::upload(QOpenGLBuffer &buffer, const void *data, int byteCount)
{
    buffer.bind();
    buffer.allocate(data, byteCount);
    buffer.release();
}

void QvGeometry::draw()
{
    // Without its buffers the strip would be read from client memory at address 0.
    if (elementCount == 0 || !vertexBuffer->isCreated() || !indexBuffer->isCreated())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    vertexBuffer->bind();
    glVertexPointer(2, GL_DOUBLE, 0, nullptr);
    // The array pointer keeps the buffer it was set with, so it can be released now.
    vertexBuffer->release();
    indexBuffer->bind();
    glDrawElements(GL_TRIANGLE_STRIP, elementCount, GL_UNSIGNED_INT, nullptr);
    indexBuffer->release();
    glDisableClientState(GL_VERTEX_ARRAY);
}
