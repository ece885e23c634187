/*
 * Cross-compiles small Windows programs into a temporary directory, then runs them under wine and
 * judges them by exit code. The setup builds three executables before it starts the display, so
 * the test cases only launch what is already there. A missing compiler or wine skips the whole
 * test, while a failed build fails it with the compiler's messages.
 */
#include "WineDisplay.h"

#include <QtTest>

// The Windows implementation of the window-system layer, built with mingw-w64 and run
// under wine on an X server of the test's own: real Win32 windows, real USER32 answers.
class WindowsWineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layerAnswersAboutRealWindows();
    void previewRoundTrip();

private:
    void build(const QString &name, const QStringList &sources);
    void runUnderWine(const QStringList &arguments, int timeoutMs);

    // Declared before wine, so it is destroyed after it and the executables outlast the display
    // they run on.
    QTemporaryDir programs;
    std::unique_ptr<WineDisplay> wine;
    QString compiler;
};

namespace {
const QString sourceDir = QStringLiteral(SKYVANE_SOURCE_DIR);
}

void WindowsWineTest::initTestCase()
{
    compiler = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-g++"));
    if (compiler.isEmpty())
        QSKIP("x86_64-w64-mingw32-g++ is not installed (package g++-mingw-w64-x86-64-posix)");
    if (!WinePrefix::unavailableReason().isEmpty())
        QSKIP(qPrintable(WinePrefix::unavailableReason()));
    QVERIFY(programs.isValid());

    const QStringList layer{sourceDir + "/src/platform/WindowSystem_win.cpp",
                            sourceDir + "/src/platform/SystemNotices_win.cpp"};
    build(QStringLiteral("layer_checks.exe"),
          QStringList{sourceDir + "/tests/helpers/windows/layer_checks.cpp"} + layer);
    build(QStringLiteral("layer_preview.exe"),
          QStringList{sourceDir + "/tests/helpers/windows/layer_preview.cpp"} + layer);
    // Built without the layer's sources, unlike the two programs above.
    build(QStringLiteral("preview_host.exe"),
          {sourceDir + "/tests/helpers/windows/preview_host.cpp"});

    wine = std::make_unique<WineDisplay>(QSize(640, 480));
    VERIFY_WINE_DISPLAY(*wine);
}

void WindowsWineTest::build(const QString &name, const QStringList &sources)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The libraries come after the sources because the linker resolves symbols from left to right.
    // Linking with -static spares the programs from needing mingw's runtime DLLs under wine.
    process.start(compiler,
                  QStringList{QStringLiteral("-std=c++17"), QStringLiteral("-O1"),
                              QStringLiteral("-Wall"), "-I" + sourceDir + "/src/platform"} +
                      sources +
                      QStringList{QStringLiteral("-static"), QStringLiteral("-luser32"),
                                  QStringLiteral("-lgdi32"), QStringLiteral("-lwtsapi32"),
                                  QStringLiteral("-o"),
                                  programs.filePath(name)});
    // Also false when the compiler could not be started, not just after two minutes.
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
}

void WindowsWineTest::runUnderWine(const QStringList &arguments, int timeoutMs)
{
    QByteArray output;
    const int code = wine->run(arguments, timeoutMs, &output);
    qInfo().noquote() << output.trimmed();
    // Checked before the comparison with 0, so that a timeout, reported as -1, gets its own
    // message.
    QVERIFY2(code != -1, "wine did not finish in time");
    QCOMPARE(code, 0);
}

void WindowsWineTest::layerAnswersAboutRealWindows()
{
    runUnderWine({programs.filePath(QStringLiteral("layer_checks.exe"))}, 60000);
}

void WindowsWineTest::previewRoundTrip()
{
    // The host is given by full path, the preview program only by its file name; both lie in the
    // same directory.
    runUnderWine({programs.filePath(QStringLiteral("preview_host.exe")),
                  QStringLiteral("layer_preview.exe")},
                 120000);
}

QTEST_GUILESS_MAIN(WindowsWineTest)
#include "tst_windows_wine.moc"
