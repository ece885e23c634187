#include "XServer.h"

#include <QtTest>

// The Windows implementation of the window-system layer, built with mingw-w64 and run
// under wine on an X server of the test's own: real Win32 windows, real USER32 answers.
class WindowsWineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layerAnswersAboutRealWindows();
    void previewRoundTrip();

private:
    void build(const QString &name, const QStringList &sources);
    void runUnderWine(const QStringList &arguments, int timeoutMs);

    QTemporaryDir programs;
    QTemporaryDir prefix;
    std::unique_ptr<XServer> server;
    QString compiler;
    QString wine;
};

namespace {
const QString sourceDir = QStringLiteral(SKYVANE_SOURCE_DIR);
}

void WindowsWineTest::initTestCase()
{
    compiler = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-g++"));
    if (compiler.isEmpty())
        QSKIP("x86_64-w64-mingw32-g++ is not installed (package g++-mingw-w64-x86-64-win32)");
    // The 64-bit loader itself: the wrapper script prefers a 32-bit wine that does not run here.
    wine = QStringLiteral("/usr/lib/wine/wine64");
    if (!QFileInfo(wine).isExecutable())
        QSKIP("wine64 is not installed (packages wine, wine64)");
    QVERIFY(programs.isValid() && prefix.isValid());

    const QString layer = sourceDir + "/src/WindowSystem_win.cpp";
    build(QStringLiteral("layer_checks.exe"),
          {sourceDir + "/tests/helpers/windows/layer_checks.cpp", layer});
    build(QStringLiteral("layer_preview.exe"),
          {sourceDir + "/tests/helpers/windows/layer_preview.cpp", layer});
    build(QStringLiteral("preview_host.exe"),
          {sourceDir + "/tests/helpers/windows/preview_host.cpp"});

    server = std::make_unique<XServer>(QSize(640, 480));
    QVERIFY2(server->isRunning(), qPrintable(server->errorString()));
}

void WindowsWineTest::cleanupTestCase()
{
    // The prefix's server would otherwise outlive the test by a few seconds.
    if (server && server->isRunning()) {
        QProcess::execute(QStringLiteral("/usr/lib/wine/wineserver64"), {QStringLiteral("-k")});
    }
}

void WindowsWineTest::build(const QString &name, const QStringList &sources)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(compiler, QStringList{QStringLiteral("-std=c++17"), QStringLiteral("-O1"),
                                        QStringLiteral("-Wall"), "-I" + sourceDir + "/src"} +
                                sources +
                                QStringList{QStringLiteral("-static"), QStringLiteral("-luser32"),
                                            QStringLiteral("-o"), programs.filePath(name)});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
}

void WindowsWineTest::runUnderWine(const QStringList &arguments, int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server->display());
    environment.insert(QStringLiteral("WINEPREFIX"), prefix.path());
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No dialogs offering to download runtimes into the fresh prefix.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(programs.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wine, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    const QByteArray output = process.readAll().replace("\r", "");
    qInfo().noquote() << output.trimmed();
    if (!finished)
        process.kill();
    QVERIFY2(finished, "wine did not finish in time");
    QCOMPARE(process.exitCode(), 0);
}

void WindowsWineTest::layerAnswersAboutRealWindows()
{
    // The first run in a fresh prefix also sets the prefix up.
    runUnderWine({programs.filePath(QStringLiteral("layer_checks.exe"))}, 180000);
}

void WindowsWineTest::previewRoundTrip()
{
    runUnderWine({programs.filePath(QStringLiteral("preview_host.exe")),
                  QStringLiteral("layer_preview.exe")},
                 120000);
}

QTEST_GUILESS_MAIN(WindowsWineTest)
#include "tst_windows_wine.moc"
