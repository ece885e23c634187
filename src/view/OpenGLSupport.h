#pragma once

#include <QPair>
#include <QString>

class QOpenGLContext;

// Whether an OpenGL context can draw the clouds, and why not where it cannot: GLSL 1.10
// and the fixed-function matrices that place the quad need OpenGL 2.0 with shader
// programs, and every view draws through framebuffer objects. Remote desktops, virtual
// machines and Windows' own renderer often offer less.
namespace OpenGLSupport {

// GLSL 1.10 and the fixed-function matrices the quad is placed with.
constexpr QPair<int, int> neededOpenGLVersion(2, 0);

// What a probe context on this system offers, asked before any view exists: a window
// that holds a view is drawn through OpenGL as a whole, and without a usable context the
// toolkit draws none of its widgets (or, below 2.0, crashes drawing them).
struct Probe {
    // Empty when the clouds can be drawn.
    QString shortcoming;
    // The largest framebuffer side the driver allows; 0 without a context.
    int largestSide = 0;
    bool usable() const { return shortcoming.isEmpty(); }
};

// Probes once per process; later calls give the same answer.
const Probe &probe();
// Probes and, when the clouds cannot be drawn, says why once, as a view would.
bool checkContext();

// Why this context, which is current, cannot run the cloud shaders; empty when it can.
QString shortcoming(QOpenGLContext *context);
// The largest framebuffer side the current context's driver allows.
int largestFramebufferSide(QOpenGLContext *context);

QString noContextFinding();

} // namespace OpenGLSupport
