/*
 * Tests the quad that QvGeometryRectangle draws, on an offscreen GL context that is made current
 * once and shared by the test functions. One test reads the three buffers back from GL and
 * compares them byte for byte with the expected geometry. The other draws into a framebuffer
 * object with additive blending, so that the pixels themselves count gaps and overlaps, and checks
 * that the GL state is as it was before the draw.
 */
#include "QuadPlacement.h"
#include "QvGeometryRectangle.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QtTest>
#include <array>
#include <memory>
#include <qopengl.h>

namespace {

// Opens the rectangle's buffers to the test.
class InspectableRectangle : public QvGeometryRectangle {
public:
    enum Buffer { Positions, TextureCoordinates, Indices };

    InspectableRectangle() : QvGeometryRectangle(nullptr) {}

    QOpenGLBuffer &buffer(Buffer which)
    {
        // No default label, so that compilers can warn when an enumerator is added without a case
        // here.
        switch (which) {
        case Positions:
            return *vertexBuffer;
        case TextureCoordinates:
            return *texCoordBuffer;
        case Indices:
            break;
        }
        return *indexBuffer;
    }
};

// Copies the values as they lie in memory, so the element type counts too: four quint32 give 16
// bytes, eight doubles 64.
template <typename T, std::size_t N> QByteArray bytesOf(const std::array<T, N> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()), int(sizeof values));
}

GLint integer(GLenum name)
{
    // A failed query leaves this untouched, and -1 cannot pass for the 0 that the binding checks
    // expect.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

// Has to stand at global scope; it lets QFETCH carry the enum through a data column.
Q_DECLARE_METATYPE(InspectableRectangle::Buffer)

// The screen quad on a real GL context of its own, without a view around it.
class ScreenQuadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void buffersHoldTheQuad_data();
    void buffersHoldTheQuad();
    void drawCoversViewportOnceAndRestoresState_data();
    void drawCoversViewportOnceAndRestoresState();

private:
    QOffscreenSurface surface;
    QOpenGLContext context;
};

// If a check fails here, Qt Test runs none of the test functions, so they can rely on a current
// context.
void ScreenQuadTest::initTestCase()
{
    surface.create();
    QVERIFY(context.create());
    QVERIFY(context.makeCurrent(&surface));
    QVERIFY2(!context.isOpenGLES(), "the quad is drawn with desktop GL's client arrays");
}

void ScreenQuadTest::cleanupTestCase()
{
    context.doneCurrent();
}

void ScreenQuadTest::buffersHoldTheQuad_data()
{
    QTest::addColumn<InspectableRectangle::Buffer>("buffer");
    QTest::addColumn<QByteArray>("content");

    // Pairs of x and y, left edge first, each edge from the bottom up. Taken as a strip, corners
    // 0, 1, 2 and 1, 2, 3 share the diagonal from (-0.5, 0.5) to (0.5, -0.5).
    QTest::newRow("positions") << InspectableRectangle::Positions
                               << bytesOf(std::array<double, 8>{-0.5, -0.5, -0.5, 0.5, 0.5, -0.5,
                                                                0.5, 0.5});
    // The second coordinate runs against y: the lower left corner has (0, 1), the upper left (0,
    // 0).
    QTest::newRow("texture coordinates") << InspectableRectangle::TextureCoordinates
                                         << bytesOf(std::array<double, 8>{0, 1, 0, 0, 1, 1, 1, 0});
    QTest::newRow("indices") << InspectableRectangle::Indices
                             << bytesOf(std::array<quint32, 4>{0, 1, 2, 3});
}

void ScreenQuadTest::buffersHoldTheQuad()
{
    QFETCH(InspectableRectangle::Buffer, buffer);
    QFETCH(QByteArray, content);

    InspectableRectangle quad;
    quad.initialize();
    QOpenGLBuffer &glBuffer = quad.buffer(buffer);
    QVERIFY(glBuffer.isCreated());
    // Size, usage and content are all asked of whichever buffer is bound to the target.
    QVERIFY(glBuffer.bind());
    // Asked of GL, not of the wrapper.
    QCOMPARE(glBuffer.size(), content.size());
    GLint usage = 0;
    context.functions()->glGetBufferParameteriv(glBuffer.type(), GL_BUFFER_USAGE, &usage);
    QCOMPARE(usage, GLint(GL_STATIC_DRAW));
    QByteArray stored(content.size(), '\0');
    QVERIFY(glBuffer.read(0, stored.data(), stored.size()));
    glBuffer.release();
    QCOMPARE(stored, content);
}

void ScreenQuadTest::drawCoversViewportOnceAndRestoresState_data()
{
    QTest::addColumn<bool>("initialized");
    QTest::addColumn<int>("coverage");

    QTest::newRow("initialized") << true << 1;
    // Without its buffers the quad would be read from client memory at address 0.
    QTest::newRow("never initialized") << false << 0;
}

void ScreenQuadTest::drawCoversViewportOnceAndRestoresState()
{
    QFETCH(bool, initialized);
    QFETCH(int, coverage);

    // Odd sizes, so that the diagonal shared by the two triangles crosses pixel centres
    // at no regular spacing.
    const int width = 37;
    const int height = 23;
    QOpenGLFramebufferObject target(width, height);
    QVERIFY(target.bind());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Every fragment adds one level, so each pixel counts how often it was drawn.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    // One step of an 8-bit channel: a pixel under both triangles reads 2, one in a gap 0.
    glColor4ub(1, 1, 1, 1);
    // Placed as the cloud view places it.
    QuadPlacement::cover(QSize(width, height));
    // Taken after the placement, so that the comparison below sees only what draw() changes.
    std::array<GLdouble, 16> modelViewBefore{};
    glGetDoublev(GL_MODELVIEW_MATRIX, modelViewBefore.data());

    InspectableRectangle quad;
    if (initialized)
        quad.initialize();
    // GL keeps errors until they are read; those of the setup must not be blamed on draw().
    while (glGetError() != GL_NO_ERROR) {
    }
    quad.draw();
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));

    QCOMPARE(glIsEnabled(GL_VERTEX_ARRAY), GLboolean(GL_FALSE));
    QCOMPARE(glIsEnabled(GL_TEXTURE_COORD_ARRAY), GLboolean(GL_FALSE));
    // With a buffer left bound, later client array pointers would be taken as offsets into it.
    QCOMPARE(integer(GL_ARRAY_BUFFER_BINDING), 0);
    QCOMPARE(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    QCOMPARE(integer(GL_MATRIX_MODE), GLint(GL_MODELVIEW));
    std::array<GLdouble, 16> modelViewAfter{};
    glGetDoublev(GL_MODELVIEW_MATRIX, modelViewAfter.data());
    QVERIFY(modelViewAfter == modelViewBefore);

    std::vector<GLubyte> pixels(std::size_t(width * height * 4));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glDisable(GL_BLEND);
    target.release();
    QStringList wrong;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The red channel stands for the pixel; (2, 1) is at byte (1 * 37 + 2) * 4 = 156, with
            // rows counted from the bottom.
            const int drawn = pixels[std::size_t((y * width + x) * 4)];
            if (drawn != coverage)
                wrong.append(QStringLiteral("(%1, %2) drawn %3 times").arg(x).arg(y).arg(drawn));
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(QStringLiteral(", "))));
}

// Not the guiless main: an offscreen surface and a GL context need a QGuiApplication.
QTEST_MAIN(ScreenQuadTest)
#include "tst_screenquad.moc"
