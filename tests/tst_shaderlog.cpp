#include "QtCloud.h"
#include "StillChecks.h"

#include <QApplication>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QtTest>

// This program carries shader resources whose fragment stage does not compile, and runs
// from a directory of its own, where the view writes its log file.
namespace {

QStringList warnings;
QtMessageHandler forwardMessage = nullptr;

void noteWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
    forwardMessage(type, context, message);
}

QString logPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Skyvane.log");
}

// The log that building the resources gives, from a program of the test's own.
QString programLog()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return QString();
    QString log;
    {
        QOpenGLShaderProgram program;
        const bool built = program.addShaderFromSourceFile(QOpenGLShader::Vertex,
                                                           QStringLiteral(":/vertex.glsl")) &&
                           program.addShaderFromSourceFile(QOpenGLShader::Fragment,
                                                           QStringLiteral(":/fragment.glsl")) &&
                           program.link();
        if (!built)
            log = program.log();
    }
    context.doneCurrent();
    return log;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ShaderLogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void viewNeverShownWritesNothing();
    void failedBuildRewritesLogWithProgramLog();
    void failedBuildWarnsOnceWhileFramesGoOn();
};

void ShaderLogTest::init()
{
    QFile::remove(logPath());
    warnings.clear();
    forwardMessage = qInstallMessageHandler(noteWarning);
}

void ShaderLogTest::cleanup()
{
    qInstallMessageHandler(forwardMessage);
    QFile::remove(logPath());
}

void ShaderLogTest::viewNeverShownWritesNothing()
{
    {
        QtCloud view;
        view.resize(16, 9);
        QTest::qWait(50);
    }
    QVERIFY(!QFile::exists(logPath()));
    QCOMPARE(warnings, QStringList());
}

void ShaderLogTest::failedBuildRewritesLogWithProgramLog()
{
    const QString log = programLog();
    QVERIFY2(!log.isEmpty(), "the broken resources built, or no GL context was available");
    // The toolkit hands the driver's bytes over as Latin-1; the file must hold them as
    // the driver wrote them, so that the quoted source reads as it was written.
    const QByteArray logBytes = log.toLatin1();
    QVERIFY2(logBytes.contains(QStringLiteral("Wolkenhöhe über").toUtf8()),
             "the compiler's log does not quote the source's text beyond ASCII");
    // An earlier log, longer than the new one, must not survive in part.
    QVERIFY(writeFile(logPath(), QByteArray(4 * logBytes.size(), 'x')));

    QtCloud view;
    view.resize(160, 90);
    view.grabFramebuffer();

    // The program is built off the view's thread: the log comes when the build has failed.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(logPath()), logBytes, 60000);
    // The toolkit's own complaint about the shader, which names its class, also quotes
    // the log; the view must say it once more for a user whose log file is not writable.
    const QStringList fromView =
        warnings.filter(QStringLiteral("Wolkenhöhe über"))
            .filter(QRegularExpression(QStringLiteral("^(?!QOpenGLShader)")));
    QVERIFY2(!fromView.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    // The still that stood in for the clouds while the program was built stays.
    QVERIFY(!view.drawsClouds());
    QVERIFY(differenceFromStill(view.grabFramebuffer()) <= 2.0);
}

void ShaderLogTest::failedBuildWarnsOnceWhileFramesGoOn()
{
    QtCloud view;
    view.resize(160, 90);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.isValid());
    // The program is built off the view's thread: the view speaks once the build has failed.
    QTRY_VERIFY_WITH_TIMEOUT(
        !warnings.filter(QStringLiteral("the cloud shader program could not be built")).isEmpty(),
        60000);
    // Nothing is said again, however many frames follow.
    warnings.clear();
    for (int i = 0; i < 10; ++i) {
        view.update();
        QTest::qWait(30);
    }
    QVERIFY(differenceFromStill(view.grabFramebuffer()) <= 2.0);
    QCOMPARE(warnings, QStringList());
}

QTEST_MAIN(ShaderLogTest)
#include "tst_shaderlog.moc"
