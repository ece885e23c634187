/*
 * Finds out whether this system's OpenGL can draw the clouds and puts the reason into words where
 * it cannot. An empty text means usable, so one string serves as both verdict and message. The
 * probe asks a short-lived context on an offscreen surface and keeps the answer for the life of
 * the process; the check passes a bad finding on to the problem report.
 */
#include "OpenGLSupport.h"

#include "ProblemReport.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QScreen>
#include <algorithm>

namespace OpenGLSupport {

QString noContextFinding()
{
    return QStringLiteral("no OpenGL context could be created");
}

QString shortcoming(QOpenGLContext *context)
{
    const bool hasShaders = QOpenGLShaderProgram::hasOpenGLShaderPrograms(context);
    // Every view draws into framebuffer objects, which the toolkit then puts on screen:
    // without them the frames are drawn and never seen.
    const bool hasFramebuffers = QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
    // Pairs compare by major version first, then minor: 1.5 falls short of 2.0, while 3.0 passes.
    if (context->format().version() >= neededOpenGLVersion && hasShaders && hasFramebuffers)
        return QString();
    const auto text = [context](GLenum name) {
        return QString::fromLatin1(
            reinterpret_cast<const char *>(context->functions()->glGetString(name)));
    };
    const QString found = QStringLiteral("this system offers OpenGL \"%1\" on \"%2\"")
                              .arg(text(GL_VERSION), text(GL_RENDERER));
    QStringList missing;
    if (!hasShaders)
        missing.append(QStringLiteral("shader programs"));
    if (!hasFramebuffers)
        missing.append(QStringLiteral("framebuffer objects"));
    // With nothing missing, the version alone was too low, and the text already names it.
    return missing.isEmpty()
               ? found
               : found + QStringLiteral(" without ") + missing.join(QStringLiteral(" or "));
}

int largestFramebufferSide(QOpenGLContext *context)
{
    QOpenGLFunctions *gl = context->functions();
    GLint textureSide = 0;
    GLint renderbufferSide = 0;
    GLint viewport[2] = {0, 0};
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferSide);
    gl->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // A side must fit every one of these limits, so the smallest decides: 16384 for textures and
    // renderbuffers with a viewport of 8192x8192 gives 8192.
    return std::min({textureSide, renderbufferSide, viewport[0], viewport[1]});
}

const Probe &probe()
{
    static const Probe result = [] {
        // Starts from failure, so this finding stands if the context cannot be created or made
        // current.
        Probe found{noContextFinding(), 0};
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (context.create() && context.makeCurrent(&surface)) {
            found.shortcoming = shortcoming(&context);
            found.largestSide = largestFramebufferSide(&context);
            context.doneCurrent();
        }
        // Remote sessions often run X at 16 bits per pixel, where the toolkit puts nothing
        // of a view's framebuffer on screen: the frames would be drawn and never seen.
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Asked only while the context is usable, so that an earlier finding is not overwritten.
        // The largest side keeps its value even when the screen rules the views out.
        if (found.usable() && QGuiApplication::platformName() == QLatin1String("xcb") && screen &&
            screen->depth() < 24)
            found.shortcoming = QStringLiteral("this X screen has %1 bits per pixel, where the "
                                               "toolkit shows no OpenGL view")
                                    .arg(screen->depth());
        return found;
    }();
    return result;
}

bool checkContext()
{
    // Shared by all calls: a second check still returns the verdict but does not report again.
    static bool reported = false;
    const Probe &found = probe();
    if (!found.usable() && !reported) {
        reported = true;
        ProblemReport::unusableOpenGL(found.shortcoming);
    }
    return found.usable();
}

} // namespace OpenGLSupport
