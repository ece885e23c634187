#include "ProgramBuilder.h"

#include "ProblemReport.h"
#include "QvGeometryRectangle.h"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QThread>

namespace {
// Small enough to cost little anywhere, large enough that the driver's fixed cost per
// draw does not hide the cost per pixel.
const QSize probeSize(64, 36);
std::atomic<bool> buildLeftRunning{false};
} // namespace

struct ProgramBuilder::Build {
    // Made on the view's thread, as the toolkit requires of surfaces, and while the
    // view's context surely exists: the view may go before the thread gets going.
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLContext> context;
    bool contextCreated = false;
    std::unique_ptr<CloudProgram> program;
    QString log;
    double probeMs = 0.0;
    std::atomic<Outcome> outcome{Outcome::Running};
    QThread *worker = nullptr;

    void run(QThread *viewThread);
};

ProgramBuilder::ProgramBuilder(QOpenGLContext *viewContext) : build(new Build)
{
    build->surface.setFormat(viewContext->format());
    build->surface.create();
    build->context = std::make_unique<QOpenGLContext>();
    build->context->setFormat(viewContext->format());
    build->context->setShareContext(viewContext);
    build->contextCreated = build->context->create();
    QThread *viewThread = QThread::currentThread();
    Build *started = build;
    build->worker = QThread::create([started, viewThread] { started->run(viewThread); });
    build->context->moveToThread(build->worker);
    build->worker->start();
}

ProgramBuilder::~ProgramBuilder()
{
    if (build->outcome.load() == Outcome::Running) {
        buildLeftRunning = true;
        return;
    }
    build->worker->wait();
    delete build->worker;
    delete build;
}

ProgramBuilder::Outcome ProgramBuilder::outcome() const
{
    return build->outcome.load();
}

std::unique_ptr<CloudProgram> ProgramBuilder::takeProgram()
{
    switch (build->outcome.load()) {
    case Outcome::NoSharedContext:
        return CloudProgram::buildOrReport();
    case Outcome::BuildFailed:
        ProblemReport::shaderBuildFailed(build->log);
        return nullptr;
    default:
        return std::move(build->program);
    }
}

double ProgramBuilder::probeMs() const
{
    return build->probeMs;
}

int ProgramBuilder::probePixels()
{
    return probeSize.width() * probeSize.height();
}

bool ProgramBuilder::anyLeftRunning()
{
    return buildLeftRunning.load();
}

void ProgramBuilder::Build::run(QThread *viewThread)
{
    if (!contextCreated || !context->makeCurrent(&surface)) {
        context.reset();
        outcome = Outcome::NoSharedContext;
        return;
    }
    std::unique_ptr<CloudProgram> built = CloudProgram::build(&log);
    if (built) {
        // The same state as the view's frames (a colour framebuffer of the same format,
        // no blending), so that what the driver compiles here is what the view draws with.
        QvGeometryRectangle quad(nullptr);
        quad.initialize();
        QOpenGLFramebufferObject frame(probeSize);
        frame.bind();
        QOpenGLFunctions *gl = context->functions();
        built->draw(quad, probeSize, probeSize, QPointF(), 0.0f);
        gl->glFinish();
        QElapsedTimer probeClock;
        probeClock.start();
        built->draw(quad, probeSize, probeSize, QPointF(), 0.0f);
        gl->glFinish();
        probeMs = double(probeClock.nsecsElapsed()) / 1e6;
        frame.release();
        built->moveToThread(viewThread);
        program = std::move(built);
    }
    context->doneCurrent();
    context.reset();
    outcome = program ? Outcome::Built : Outcome::BuildFailed;
}
