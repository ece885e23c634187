#include "DesignedEnd.h"
#include "HostWindow.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"

#include <QtTest>

// The real executable on systems whose OpenGL cannot run the clouds, as remote desktops
// and virtual machines often are, made here by the toolkit's and the driver's own
// switches: one clear line says what was found, on standard error and in the log file next
// to the executable, and every mode still ends as it was designed to. With working OpenGL
// nothing of this is said.
class UnusableOpenGLTest : public QObject {
    Q_OBJECT

private slots:
    void saysWhatWasFoundAndGoesOn_data();
    void saysWhatWasFoundAndGoesOn();
    void eightBitScreenEndsWithOneLine_data();
    void eightBitScreenEndsWithOneLine();
};

Q_DECLARE_METATYPE(DesignedEnd)

namespace {

const QByteArray lineStart = "Skyvane: the clouds need OpenGL 2.0 with shader programs, but ";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void UnusableOpenGLTest::saysWhatWasFoundAndGoesOn_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QRegularExpression>("finding");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<DesignedEnd>("end");

    QTest::addColumn<int>("depth");

    const struct {
        const char *name;
        QStringList fault;
        QRegularExpression finding;
        int depth = 24;
    } faults[] = {
        // Nothing to say: no line, no log file.
        {"working OpenGL", {}, QRegularExpression()},
        {"no context",
         {"QT_XCB_GL_INTEGRATION=none"},
         QRegularExpression("^no OpenGL context could be created\\.$")},
        // The renderer and version as the driver names them, e.g. "llvmpipe (LLVM 15...)".
        {"OpenGL 1.5",
         {"MESA_GL_VERSION_OVERRIDE=1.5"},
         QRegularExpression("^this system offers OpenGL \"1\\.5 [^\"]+\" on \"[^\"]+\"\\.$")},
        {"OpenGL 1.5 without shaders",
         {"MESA_GL_VERSION_OVERRIDE=1.5", "MESA_EXTENSION_OVERRIDE=-GL_ARB_shader_objects"},
         QRegularExpression("^this system offers OpenGL \"1\\.5 [^\"]+\" on \"[^\"]+\" without "
                            "shader programs\\.$")},
        // The framebuffer objects that the views draw through; the driver falls to 2.1.
        {"OpenGL without framebuffer objects",
         {"MESA_EXTENSION_OVERRIDE=-GL_ARB_framebuffer_object -GL_EXT_framebuffer_object"},
         QRegularExpression("^this system offers OpenGL \"[^\"]+\" on \"[^\"]+\" without "
                            "framebuffer objects\\.$")},
        // As remote sessions often run X.
        {"16 bits per pixel",
         {},
         QRegularExpression("^this X screen has 16 bits per pixel, where the toolkit shows no "
                            "OpenGL view\\.$"),
         16},
    };
    const struct {
        const char *name;
        QStringList arguments;
        DesignedEnd end;
    } modes[] = {
        {"saver", {"/s"}, DesignedEnd::SaverKey},
        {"settings", {}, DesignedEnd::SettingsEscape},
        {"preview", {"/p", "HOST"}, DesignedEnd::PreviewHostGone},
    };
    for (const auto &fault : faults)
        for (const auto &mode : modes)
            QTest::addRow("%s, %s", fault.name, mode.name)
                << fault.fault << fault.finding << mode.arguments << mode.end << fault.depth;
}

void UnusableOpenGLTest::saysWhatWasFoundAndGoesOn()
{
    QFETCH(QStringList, fault);
    QFETCH(QRegularExpression, finding);
    QFETCH(QStringList, arguments);
    QFETCH(DesignedEnd, end);
    QFETCH(int, depth);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString executable = copySkyvane(directory.path());
    QVERIFY(!executable.isEmpty());
    PrivateDisplay display(QStringLiteral("Xvfb"),
                           {QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("160x90x%1").arg(depth), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    HostWindow host(display.name(), QRect(10, 10, 48, 27));
    QVERIFY(host.isValid());
    SkyvaneRun run(display.name(), host.substituteInto(arguments),
                   withChanges(environmentWithoutDaemon(), fault), executable);
    const QString problem = driveToDesignedEnd(end, display.name(), x, run, &host);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Once, however often the view is shown or its context set up.
    QList<QByteArray> lines;
    for (const QByteArray &line : run.standardError().split('\n'))
        if (line.startsWith(lineStart))
            lines.append(line);
    const QString log = directory.filePath(QStringLiteral("Skyvane.log"));
    if (finding.pattern().isEmpty()) {
        QVERIFY2(lines.isEmpty(), lines.value(0).constData());
        QVERIFY(!QFileInfo::exists(log));
        return;
    }
    QVERIFY2(lines.size() == 1, run.standardError().constData());
    const QString found = QString::fromUtf8(lines.first().mid(lineStart.size()));
    QVERIFY2(finding.match(found).hasMatch(), qPrintable(found));
    QCOMPARE(readFile(log), lines.first() + '\n');
}

void UnusableOpenGLTest::eightBitScreenEndsWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("saver") << QStringList{"/s"};
    QTest::newRow("settings") << QStringList();
    QTest::newRow("preview") << QStringList{"/p", "HOST"};
}

// An X screen of 8 bits per pixel, on which the toolkit paints no window at all: one line
// and exit code 1, as where no display can be reached, never a crash.
void UnusableOpenGLTest::eightBitScreenEndsWithOneLine()
{
    QFETCH(QStringList, arguments);
    PrivateDisplay display(QStringLiteral("Xvfb"),
                           {QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("160x90x8"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
    VERIFY_DISPLAY(display);
    HostWindow host(display.name(), QRect(10, 10, 48, 27));
    QVERIFY(host.isValid());
    SkyvaneRun run(display.name(), host.substituteInto(arguments), environmentWithoutDaemon());
    const QString problem =
        driveToDesignedEnd(DesignedEnd::NoWindow, display.name(), display.x(), run, &host);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(run.standardError().contains("Skyvane: the X screen has 8 bits per pixel"),
             run.standardError().constData());
}

QTEST_GUILESS_MAIN(UnusableOpenGLTest)
#include "tst_unusablegl.moc"
