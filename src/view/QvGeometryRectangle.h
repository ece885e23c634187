#pragma once

#include "QvGeometry.h"

// A unit square centred on the origin, with texture coordinates (t grows downwards).
class QvGeometryRectangle : public QvGeometry {
    Q_OBJECT

public:
    explicit QvGeometryRectangle(QObject *parent);
    ~QvGeometryRectangle() override;

    void draw() override;
    void initialize() override;

protected:
    void build() override;

    std::unique_ptr<QOpenGLBuffer> texCoordBuffer;
};
