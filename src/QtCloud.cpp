#include "QtCloud.h"

#include "QvGeometryRectangle.h"

#include <QCoreApplication>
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

} // namespace

QtCloud::QtCloud(QWidget *parent)
    : QOpenGLWidget(parent),
      logFilePath(QCoreApplication::applicationDirPath() + QStringLiteral("/Skyvane.log"))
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
    update();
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
    // Without this line a user whose log file cannot be written never learns why
    // the view is white.
    qWarning("Skyvane: the cloud shader program could not be built:\n%s", log.constData());
    // A reader of the log sees the previous content or the new, never a mixture.
    QSaveFile logFile(logFilePath);
    if (logFile.open(QIODevice::WriteOnly)) {
        logFile.write(log);
        logFile.commit();
    }
}
