#include "QtCloud.h"

#include "QvGeometryRectangle.h"
#include "WindowSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSaveFile>
#include <QSurfaceFormat>
#include <QTextCodec>
#include <QTimerEvent>
#include <QWindow>
#include <QtMath>

namespace {
constexpr int repaintIntervalMs = 25;
constexpr int samplesPerPixel = 4;
constexpr float timeScalePerMs = 0.0005f;
constexpr int utf8Mib = 106;
// GLSL 1.10 and the fixed-function matrices the quad is placed with.
constexpr QPair<int, int> neededOpenGLVersion(2, 0);
// The toolkit reads the driver's log as Latin-1, but drivers quote the shader source,
// which is UTF-8; undoing that reading gives the text as the driver wrote it. A log
// that is not UTF-8 after all is taken as the toolkit read it.
QByteArray driverLogBytes(const QString &log)
{
    const QByteArray driverBytes = log.toLatin1();
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(utf8Mib)->toUnicode(driverBytes.constData(), driverBytes.size(),
                                                &state);
    return state.invalidChars == 0 ? driverBytes : log.toUtf8();
}

QString logFileLocation()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Skyvane.log");
}

QString noContextFinding()
{
    return QStringLiteral("no OpenGL context could be created");
}

// Tells the user why a view shows no clouds: the warning on the warning output, the content
// in the log file next to the executable, for those who never see that output.
void report(const QString &logFilePath, const QString &warning, const QByteArray &logContent)
{
    // Without the warning a user whose log file cannot be written never learns why.
    qWarning("%s", qUtf8Printable(warning));
    // A reader of the log sees the previous content or the new, never a mixture. The
    // content is flushed before the commit: the commit would put a file whose buffered
    // content never reached a full disk in place of the previous log, and say so only after.
    // A save file that is not committed is removed.
    QSaveFile logFile(logFilePath);
    if (logFile.open(QIODevice::WriteOnly) && logFile.write(logContent) == logContent.size() &&
        logFile.flush() && logFile.commit())
        return;
    qWarning("Skyvane: the log file %s could not be written: %s",
             qUtf8Printable(QDir::toNativeSeparators(logFilePath)),
             qUtf8Printable(logFile.errorString()));
}

void reportUnusable(const QString &logFilePath, const QString &finding)
{
    const QString line =
        QStringLiteral("Skyvane: the clouds need OpenGL %1.%2 with shader programs, but %3.")
            .arg(neededOpenGLVersion.first)
            .arg(neededOpenGLVersion.second)
            .arg(finding);
    report(logFilePath, line, line.toUtf8() + '\n');
}

} // namespace

QtCloud::QtCloud(QWidget *parent) : QOpenGLWidget(parent), logFilePath(logFileLocation())
{
    clock.start();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setSamples(samplesPerPixel);
    setFormat(surfaceFormat);
    quad = std::make_unique<QvGeometryRectangle>(this);
}

QtCloud::~QtCloud()
{
    // GL objects are freed at once only while their context is current.
    makeCurrent();
    program.reset();
    quad.reset();
    doneCurrent();
}

QSize QtCloud::minimumSizeHint() const
{
    return QSize(logicalDpiX() * 3 / 2, logicalDpiY());
}

QSize QtCloud::sizeHint() const
{
    return minimumSizeHint() * 2.0;
}

void QtCloud::timerEvent(QTimerEvent *event)
{
    QOpenGLWidget::timerEvent(event);
    // A frame nobody sees costs as much as any other. Only drawing waits: the clock runs
    // on, and the first tick after the view is seen again draws the moment it is then.
    const QWindow *topLevel = window()->windowHandle();
    if (topLevel && topLevel->isExposed() && WindowSystem::isShown(topLevel->winId()) &&
        !WindowSystem::displayAsleep())
        update();
}

void QtCloud::showEvent(QShowEvent *event)
{
    QOpenGLWidget::showEvent(event);
    // The toolkit does not try while the view has no size.
    if (!isValid() && !size().isEmpty())
        reportUnusableOpenGL(noContextFinding());
}

void QtCloud::resizeEvent(QResizeEvent *event)
{
    // The toolkit draws a frame on every resize, but before the window is on screen its
    // first expose draws that frame again: with a shader this costly, drawing both
    // nearly doubled the time until the first frame appeared.
    const QWindow *topLevel = window()->windowHandle();
    resizingOffScreen = topLevel && !topLevel->isExposed();
    QOpenGLWidget::resizeEvent(event);
    resizingOffScreen = false;
}

void QtCloud::initializeGL()
{
    initializeOpenGLFunctions();
    // Remote desktops and virtual machines often offer less. Without a program the view
    // stays black and starts no timer: there is nothing to animate.
    const QString shortcoming = openGLShortcoming(context());
    if (!shortcoming.isEmpty()) {
        reportUnusableOpenGL(shortcoming);
        return;
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_POLYGON_SMOOTH);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    quad->initialize();
    setupProjection();
    buildShaderProgram();
    startTimer(repaintIntervalMs, Qt::CoarseTimer);
}

void QtCloud::resizeGL(int, int)
{
    const QSize size = deviceSize();
    glViewport(0, 0, size.width(), size.height());
    setupProjection();
}

void QtCloud::paintGL()
{
    if (resizingOffScreen)
        return;
    if (!program) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const QSize size = deviceSize();
    program->setUniformValue("iHeight", float(size.height()));
    program->setUniformValue("iTime", animationTime());
    program->setUniformValue("iWidth", float(size.width()));
    glPushMatrix();
    glScaled(size.width(), size.height(), 1.0);
    glTranslated(0.5, 0.5, 0.0);
    quad->draw();
    glPopMatrix();
}

float QtCloud::animationTime() const
{
    return float(clock.elapsed()) * timeScalePerMs;
}

QSize QtCloud::deviceSize() const
{
    return size() * devicePixelRatioF();
}

void QtCloud::setupProjection()
{
    const QSize size = deviceSize();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, size.width(), 0.0, size.height(), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void QtCloud::buildShaderProgram()
{
    makeCurrent();
    program = std::make_unique<QOpenGLShaderProgram>(this);
    const bool built =
        program->create() &&
        program->addShaderFromSourceFile(QOpenGLShader::Vertex, QStringLiteral(":/vertex.glsl")) &&
        program->addShaderFromSourceFile(QOpenGLShader::Fragment,
                                         QStringLiteral(":/fragment.glsl")) &&
        program->link() && program->bind();
    if (built)
        return;

    const QByteArray log = driverLogBytes(program->log());
    report(logFilePath,
           QStringLiteral("Skyvane: the cloud shader program could not be built:\n") +
               QString::fromUtf8(log),
           log);
}

QString QtCloud::openGLShortcoming(QOpenGLContext *context)
{
    const bool hasShaders = QOpenGLShaderProgram::hasOpenGLShaderPrograms(context);
    if (context->format().version() >= neededOpenGLVersion && hasShaders)
        return QString();
    const auto text = [context](GLenum name) {
        return QString::fromLatin1(
            reinterpret_cast<const char *>(context->functions()->glGetString(name)));
    };
    const QString found = QStringLiteral("this system offers OpenGL \"%1\" on \"%2\"")
                              .arg(text(GL_VERSION), text(GL_RENDERER));
    return hasShaders ? found : found + QStringLiteral(" without shader programs");
}

void QtCloud::reportUnusableOpenGL(const QString &finding)
{
    if (openGLProblemReported)
        return;
    openGLProblemReported = true;
    reportUnusable(logFilePath, finding);
}

bool QtCloud::checkOpenGLContext()
{
    QOpenGLContext probe;
    QOffscreenSurface surface;
    surface.create();
    QString shortcoming = noContextFinding();
    if (probe.create() && probe.makeCurrent(&surface)) {
        shortcoming = openGLShortcoming(&probe);
        probe.doneCurrent();
    }
    if (shortcoming.isEmpty())
        return true;
    reportUnusable(logFileLocation(), shortcoming);
    return false;
}
