#pragma once

#include <QOpenGLFunctions>
#include <QPoint>
#include <QSize>
#include <memory>

class CloudProgram;
class FrameCostMeter;
class FramePace;
class QOpenGLContext;
class QvGeometry;
class ScaledFramebuffer;

// The effect alone: one moment of the flight, or of a part of it, drawn into a framebuffer
// of a given size. It knows no window, clock or repaint tick: whoever holds the context makes
// its GL objects (initialize), says what the target shows (reshape), draws (draw) and frees
// them (release), each with that context current. The clouds are one quad over a framebuffer,
// on which the fragment shader computes each pixel from the moment and the picture's size;
// where the pace asks for fewer pixels, they go into a smaller framebuffer which is stretched
// over the target.
class CloudRenderer : protected QOpenGLFunctions {
public:
    CloudRenderer();
    ~CloudRenderer();

    // Makes everything but the program, which takes seconds where the processor draws
    // OpenGL and is built where its owner chooses.
    void initialize(QOpenGLContext *context);
    // From here on draw draws the clouds with this program, made with the same context.
    void setProgram(std::unique_ptr<CloudProgram> built);
    bool hasProgram() const { return program != nullptr; }

    // The target is targetSize device pixels large and shows the part of a picture whole
    // pixels large whose top-left pixel lies at offset in it (counted from the top left). An
    // empty whole: the target shows a whole picture of its own.
    void reshape(const QSize &targetSize, const QPoint &offset = QPoint(),
                 const QSize &whole = QSize());
    // The flight at this moment into the framebuffer target, at the scale the pace gives for
    // the target's size, which also hears what the clouds and the stretch cost.
    void draw(GLuint target, float time, FramePace &pace);

    // Frees what initialize and setProgram made; the context must be current. Safe to call
    // again, and before initialize.
    void release();

private:
    // The target's part of its picture over the bound framebuffer of framebufferSize, with
    // scale framebuffer pixels to a target pixel in both directions, so that the part keeps
    // its place in the picture at any scale; margin framebuffer pixels of the picture around.
    void drawPart(const QSize &framebufferSize, double scale, int margin, float time);
    // The clouds into the scaled framebuffer, stretched over the target.
    void drawScaled(GLuint target, float time, FramePace &pace);

    QSize targetSize;
    QPoint spanOffset;
    QSize spanWhole;
    int largestSide = 0;
    std::unique_ptr<QvGeometry> quad;
    std::unique_ptr<CloudProgram> program;
    std::unique_ptr<ScaledFramebuffer> scaledFrame;
    // The clouds, and below full scale their stretch over the target.
    std::unique_ptr<FrameCostMeter> cloudCost;
    std::unique_ptr<FrameCostMeter> stretchCost;
};
