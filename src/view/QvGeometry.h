#pragma once

#include <QObject>
#include <QOpenGLBuffer>
#include <memory>

// A shape whose vertices live in GL buffer objects and which is drawn with the
// fixed-function client arrays as one indexed triangle strip.
class QvGeometry : public QObject {
    Q_OBJECT

public:
    explicit QvGeometry(QObject *parent);
    ~QvGeometry() override;

    // Both need the caller's GL context current; draw also uses the caller's transform.
    virtual void draw();
    virtual void initialize();

protected:
    // Fills every buffer and sets elementCount; run by initialize only.
    virtual void build() = 0;

    static void upload(QOpenGLBuffer &buffer, const void *data, int byteCount);

    int elementCount = 0;
    std::unique_ptr<QOpenGLBuffer> indexBuffer;
    std::unique_ptr<QOpenGLBuffer> vertexBuffer;
};
