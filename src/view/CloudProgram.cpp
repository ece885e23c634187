/*
 * Links the cloud shaders into one program, then paints with it over a framebuffer at each draw.
 * Both steps need a current OpenGL context. build stores the uniform locations that draw fills in
 * later, and it hands out only a program that linked.
 */
#include "CloudProgram.h"

#include "ProblemReport.h"
#include "QuadPlacement.h"
#include "QvGeometry.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

std::unique_ptr<CloudProgram> CloudProgram::build(QString *log)
{
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<CloudProgram> clouds(new CloudProgram);
    QOpenGLShaderProgram &program = clouds->program;
    // The chain stops at the first step that fails, so the log tells of that step.
    const bool built =
        program.create() &&
        program.addShaderFromSourceFile(QOpenGLShader::Vertex, QStringLiteral(":/vertex.glsl")) &&
        program.addShaderFromSourceFile(QOpenGLShader::Fragment,
                                        QStringLiteral(":/fragment.glsl")) &&
        program.link();
    if (!built) {
        *log = program.log();
        return nullptr;
    }
    // Locations can be asked for only after linking; an unknown name gives -1, which
    // setUniformValue ignores.
    clouds->offsetLocation = program.uniformLocation("iOffset");
    clouds->timeLocation = program.uniformLocation("iTime");
    clouds->widthLocation = program.uniformLocation("iWidth");
    clouds->heightLocation = program.uniformLocation("iHeight");
    return clouds;
}

std::unique_ptr<CloudProgram> CloudProgram::buildOrReport()
{
    QString log;
    std::unique_ptr<CloudProgram> built = build(&log);
    if (!built)
        ProblemReport::shaderBuildFailed(log);
    return built;
}

void CloudProgram::draw(QvGeometry &quad, const QSize &framebufferSize, const QSizeF &picture,
                        const QPointF &offset, float time)
{
    // The quad covers every pixel and the shader writes an alpha of 1: blending would
    // only cost, and the driver compiles a program anew for each blend state it meets.
    QOpenGLContext::currentContext()->functions()->glDisable(GL_BLEND);
    program.bind();
    // Uniform values go to the bound program, so bind comes first.
    program.setUniformValue(heightLocation, float(picture.height()));
    program.setUniformValue(offsetLocation, offset);
    program.setUniformValue(timeLocation, time);
    program.setUniformValue(widthLocation, float(picture.width()));
    QuadPlacement::cover(framebufferSize);
    quad.draw();
    program.release();
}
