#include "CloudReference.h"
#include "QtCloud.h"
#include "QtStill.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

struct Frame {
    // What grabFramebuffer gives: top row first; its alpha is not the framebuffer's.
    QImage grabbed;
    // The same framebuffer read back by GL with its alpha, top row first.
    QImage read;
};

// The view's framebuffer as GL holds it, alpha included, top row first.
QImage readFramebuffer(QtCloud &view, const QSize &deviceSize)
{
    QImage image(deviceSize, QImage::Format_RGBA8888);
    view.makeCurrent();
    QOpenGLFunctions *gl = view.context()->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, view.defaultFramebufferObject());
    gl->glReadPixels(0, 0, deviceSize.width(), deviceSize.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                     image.bits());
    view.doneCurrent();
    return image.mirrored();
}

// One frame through the view's own drawing path: a hidden view of the given logical
// size, drawn by grabFramebuffer. Only a view with a native window knows the device
// pixel ratio of its screen, as a shown view does; without one it draws at ratio 1.
Frame renderFrame(float time, const QSize &logicalSize)
{
    // Every pixel drawn, whatever the machine's load: the frames are compared pixel for pixel.
    QtStill view(time, 1.0);
    view.winId();
    view.resize(logicalSize);
    Frame frame;
    frame.grabbed = view.grabFramebuffer();
    frame.read = readFramebuffer(view, frame.grabbed.size());
    return frame;
}

QImage opaque(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QSize &size, const std::function<bool(const QPoint &)> &predicate)
{
    int count = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            count += predicate(QPoint(x, y));
    return count;
}

int countPixels(const QImage &image, const std::function<bool(QRgb)> &predicate)
{
    return countPixels(image.size(), [&](const QPoint &at) { return predicate(image.pixel(at)); });
}

bool isTranslucent(QRgb pixel)
{
    return qAlpha(pixel) != 255;
}

// How many 8-bit levels the pixel's farthest channel lies from the model's exact value.
float levelsOff(QRgb actual, const CloudReference::Colour &expected)
{
    return std::max({std::abs(qRed(actual) - expected.r * 255.0f),
                     std::abs(qGreen(actual) - expected.g * 255.0f),
                     std::abs(qBlue(actual) - expected.b * 255.0f)});
}

struct ChildRun {
    bool finished = false;
    QByteArray output;
    QString error;
};

// Runs this program again with "--child" and the given arguments, for settings that
// must be in the environment before the application object exists. The child starts
// without the scaling and DPI variables of this process, plus the given ones.
ChildRun runChild(const QStringList &arguments, const QHash<QString, QString> &variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    environment.remove(QStringLiteral("QT_FONT_DPI"));
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child")} + arguments);
    ChildRun run;
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        run.error = QStringLiteral("the child did not finish: ") + child.errorString();
        return run;
    }
    run.output = child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        run.error = QStringLiteral("the child failed with code %1: %2")
                        .arg(child.exitCode())
                        .arg(QString::fromLocal8Bit(child.readAllStandardError()));
        return run;
    }
    run.finished = true;
    return run;
}

// What a child run prints or writes: the sizes a layout gives a view, or one
// frame of a view of the given logical size, saved with its alpha.
int childMain(const QStringList &arguments)
{
    if (arguments.value(0) == QLatin1String("sizes-in-layout")) {
        // A window laid out as a dialog lays out its view, never shown: the view's size with
        // the window at the size its layout prefers, and made as small as it goes.
        QWidget window;
        QVBoxLayout layout(&window);
        QtCloud view;
        layout.addWidget(&view);
        window.resize(window.sizeHint());
        layout.activate();
        const QSize preferred = view.size();
        window.resize(1, 1);
        layout.update();
        layout.activate();
        const QSize smallest = view.size();
        std::printf("%dx%d %dx%d\n", preferred.width(), preferred.height(), smallest.width(),
                    smallest.height());
        return 0;
    }
    if (arguments.value(0) == QLatin1String("frame") && arguments.size() == 5) {
        const QSize size(arguments.at(1).toInt(), arguments.at(2).toInt());
        return renderFrame(arguments.at(3).toFloat(), size).read.save(arguments.at(4)) ? 0 : 1;
    }
    std::fprintf(stderr, "unknown child run: %s\n", qPrintable(arguments.join(' ')));
    return 2;
}

// A view on its own clock that notes, for each frame, the time it was given, bracketed
// by the test's clocks, and the uniforms GL then holds.
class ClockProbeCloud : public QtCloud {
public:
    struct Time {
        float time;
        // What the test's clocks, started just before and just after the first frame,
        // showed right before and right after the view read its clock.
        qint64 lowMs, highMs;
    };
    struct Uniforms {
        float time, width, height;
    };

    ClockProbeCloud() { renderExactly(1.0); }

    QElapsedTimer sinceBeforeFirstFrame;
    QElapsedTimer sinceAfterFirstFrame;
    mutable QVector<Time> times;
    QVector<Uniforms> uniforms;

protected:
    float animationTime() const override
    {
        const qint64 lowMs = sinceAfterFirstFrame.isValid() ? sinceAfterFirstFrame.elapsed() : 0;
        const float time = QtCloud::animationTime();
        const qint64 highMs = sinceBeforeFirstFrame.elapsed();
        times.append({time, lowMs, highMs});
        return time;
    }

    void paintGL() override
    {
        QtCloud::paintGL();
        // The view binds its program only while it draws: find it among the context's.
        QOpenGLFunctions *gl = context()->functions();
        GLuint program = 1;
        while (!gl->glIsProgram(program) || gl->glGetUniformLocation(program, "iTime") < 0)
            ++program;
        const auto uniform = [&](const char *name) {
            GLfloat value = -1;
            gl->glGetUniformfv(program, gl->glGetUniformLocation(program, name), &value);
            return value;
        };
        uniforms.append({uniform("iTime"), uniform("iWidth"), uniform("iHeight")});
    }
};

} // namespace

class CloudViewTest : public QObject {
    Q_OBJECT

private slots:
    void matchesReference_data();
    void matchesReference();
    void largeTimesStayOpaqueAndLit_data();
    void largeTimesStayOpaqueAndLit();
    void uniformsFollowClockAndSize();
    void scaledFrameMatchesUnscaledOfSameDeviceSize();
    void viewInLayoutFollowsLogicalDpi_data();
    void viewInLayoutFollowsLogicalDpi();
    void successfulBuildLeavesLogUntouched();
    void startsOverInAnotherWindow();
};

void CloudViewTest::matchesReference_data()
{
    QTest::addColumn<float>("time");
    QTest::addColumn<QSize>("size");

    // The look parameter rests at 0.5 at time 0, at 1 at 7.3 and 25, between at 10,
    // and at 0 at 120.
    QTest::newRow("0") << 0.0f << QSize(48, 27);
    QTest::newRow("7.3") << 7.3f << QSize(48, 27);
    QTest::newRow("10") << 10.0f << QSize(48, 27);
    QTest::newRow("25") << 25.0f << QSize(48, 27);
    QTest::newRow("120") << 120.0f << QSize(48, 27);
    // Width and height enter the camera and the vignette differently.
    QTest::newRow("7.3 portrait") << 7.3f << QSize(20, 36);
}

void CloudViewTest::matchesReference()
{
    QFETCH(float, time);
    QFETCH(QSize, size);

    const Frame frame = renderFrame(time, size);
    QCOMPARE(frame.grabbed.size(), size);
    QCOMPARE(opaque(frame.read), opaque(frame.grabbed));
    QCOMPARE(countPixels(frame.read, isTranslucent), 0);

    // The driver evaluates sin, cos, exp and pow to within a few units in the last
    // place of a float, so a channel normally comes out as the 8-bit level nearest to
    // the model's value: over 300 frames of 48x27 between times 0 and 300, no channel
    // was more than 0.64 of a level away from it (the rounding alone gives 0.5). The
    // march's thresholds (a sample is drawn above s = 0.6, the march stops above an
    // opacity of 0.99) can still flip for a pixel that a driver rounds the other way,
    // and then only that pixel moves, by a few levels. So all but 1 % of the pixels
    // must be within one level and none farther than four; a wrong formula or constant
    // moves most of the frame by more.
    constexpr float nearLevels = 1.0f;
    constexpr float farLevels = 4.0f;
    const int farPixelsAllowed = size.width() * size.height() / 100;

    QVector<float> errors;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const float fragY = size.height() - 1 - y + 0.5f;
            errors.append(levelsOff(
                frame.read.pixel(x, y),
                CloudReference::pixel(x + 0.5f, fragY, time, size.width(), size.height())));
        }
    }
    std::sort(errors.begin(), errors.end());
    const int nearPixels =
        int(std::upper_bound(errors.begin(), errors.end(), nearLevels) - errors.begin());
    const QString distribution =
        QStringLiteral("levels off: median %1, 99th percentile %2, worst %3; %4 of %5 pixels "
                       "beyond %6")
            .arg(errors.at(errors.size() / 2))
            .arg(errors.at(errors.size() * 99 / 100))
            .arg(errors.last())
            .arg(errors.size() - nearPixels)
            .arg(errors.size())
            .arg(nearLevels);
    QVERIFY2(errors.size() - nearPixels <= farPixelsAllowed, qPrintable(distribution));
    QVERIFY2(errors.last() <= farLevels, qPrintable(distribution));
}

void CloudViewTest::largeTimesStayOpaqueAndLit_data()
{
    QTest::addColumn<float>("time");

    // About 5.6 hours and 23 days of running: positions on the camera's path lose
    // their fractional digits, and only the driver's accuracy decides the image.
    QTest::newRow("1e4") << 1e4f;
    QTest::newRow("1e6") << 1e6f;
}

void CloudViewTest::largeTimesStayOpaqueAndLit()
{
    QFETCH(float, time);

    const Frame frame = renderFrame(time, QSize(48, 27));
    QCOMPARE(countPixels(frame.read, isTranslucent), 0);
    // The fog of the first sample alone keeps every pixel above black; a NaN does not.
    QCOMPARE(countPixels(frame.read, [](QRgb pixel) { return (pixel & 0xffffff) == 0; }), 0);
    QSet<QRgb> colours;
    for (int y = 0; y < frame.read.height(); ++y)
        for (int x = 0; x < frame.read.width(); ++x)
            colours.insert(frame.read.pixel(x, y));
    QVERIFY2(colours.size() > 100,
             qPrintable(QStringLiteral("only %1 colours in the frame").arg(colours.size())));
}

void CloudViewTest::uniformsFollowClockAndSize()
{
    ClockProbeCloud view;
    view.winId();
    // The flight starts with the first live frame, however long the view existed before.
    QThread::msleep(20);

    view.resize(30, 17);
    view.sinceBeforeFirstFrame.start();
    view.grabFramebuffer();
    view.sinceAfterFirstFrame.start();
    QCOMPARE(view.times.size(), 1);
    QCOMPARE(view.times.first().time, 0.0f);
    QCOMPARE(view.uniforms.size(), 1);
    QCOMPARE(view.uniforms.first().time, 0.0f);
    QCOMPARE(view.uniforms.first().width, 30.0f);
    QCOMPARE(view.uniforms.first().height, 17.0f);

    // So that the second frame's time lies clearly above zero.
    QThread::msleep(20);
    view.resize(20, 11);
    view.grabFramebuffer();
    QCOMPARE(view.uniforms.size(), 2);
    const ClockProbeCloud::Time second = view.times.last();
    const float earliest = float(second.lowMs) * 0.0005f;
    const float latest = float(second.highMs) * 0.0005f;
    QVERIFY(second.time > 0.0f);
    QVERIFY2(earliest <= second.time && second.time <= latest,
             qPrintable(
                 QStringLiteral("%1 not in [%2, %3]").arg(second.time).arg(earliest).arg(latest)));
    QCOMPARE(view.uniforms.last().time, second.time);
    QCOMPARE(view.uniforms.last().width, 20.0f);
    QCOMPARE(view.uniforms.last().height, 11.0f);
}

void CloudViewTest::scaledFrameMatchesUnscaledOfSameDeviceSize()
{
    const QSize deviceSize(48, 28);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("frame.png"));
    const ChildRun child = runChild({QStringLiteral("frame"), QStringLiteral("24"),
                                     QStringLiteral("14"), QStringLiteral("7.3"), path},
                                    {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
    QVERIFY2(child.finished, qPrintable(child.error));

    const QImage scaled = QImage(path).convertToFormat(QImage::Format_RGBA8888);
    QCOMPARE(scaled.size(), deviceSize);
    const QImage unscaled = renderFrame(7.3f, deviceSize).read;
    const int differing = countPixels(
        deviceSize, [&](const QPoint &at) { return scaled.pixel(at) != unscaled.pixel(at); });
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 of %2 pixels differ")
                                            .arg(differing)
                                            .arg(deviceSize.width() * deviceSize.height())));
}

namespace {

struct LaidOutSizes {
    QSize preferred, smallest;
};

// The view's sizes in a window laid out at the given logical DPI, from a child run.
LaidOutSizes laidOutAt(int dpi)
{
    const ChildRun child = runChild({QStringLiteral("sizes-in-layout")},
                                    {{QStringLiteral("QT_FONT_DPI"), QString::number(dpi)}});
    if (!child.finished) {
        qWarning("%s", qPrintable(child.error));
        return {};
    }
    const auto size = [](const QString &text) {
        const QStringList sides = text.split(QLatin1Char('x'));
        return QSize(sides.value(0).toInt(), sides.value(1).toInt());
    };
    const QStringList sizes = QString::fromLatin1(child.output.trimmed()).split(QLatin1Char(' '));
    return {size(sizes.value(0)), size(sizes.value(1))};
}

// What is wrong with SIZE at DPI as BASE at 96 dpi grown by as much; give or take the pixel
// lost to rounding. Empty when nothing is.
QString growthProblem(const char *what, const QSize &size, int dpi, const QSize &base)
{
    const double factor = dpi / 96.0;
    if (std::abs(size.width() - base.width() * factor) <= 1.0 &&
        std::abs(size.height() - base.height() * factor) <= 1.0)
        return QString();
    return QStringLiteral("%1 %2x%3 at %4 dpi, %5x%6 at 96 dpi")
        .arg(QLatin1String(what))
        .arg(size.width())
        .arg(size.height())
        .arg(dpi)
        .arg(base.width())
        .arg(base.height());
}

} // namespace

void CloudViewTest::viewInLayoutFollowsLogicalDpi_data()
{
    QTest::addColumn<int>("dpi");

    QTest::newRow("120") << 120;
    QTest::newRow("144") << 144;
    QTest::newRow("192") << 192;
}

void CloudViewTest::viewInLayoutFollowsLogicalDpi()
{
    QFETCH(int, dpi);

    // A screen of more dots per inch shows the view as large as a plain one does.
    const LaidOutSizes plain = laidOutAt(96);
    const LaidOutSizes dense = laidOutAt(dpi);
    QVERIFY(!plain.smallest.isEmpty() && !dense.smallest.isEmpty());
    QVERIFY2(plain.preferred.width() > plain.smallest.width() &&
                 plain.preferred.height() > plain.smallest.height(),
             "the layout prefers the view larger than the smallest it allows");
    QCOMPARE(growthProblem("preferred", dense.preferred, dpi, plain.preferred), QString());
    QCOMPARE(growthProblem("at least", dense.smallest, dpi, plain.smallest), QString());
}

void CloudViewTest::successfulBuildLeavesLogUntouched()
{
    const QString logPath = QCoreApplication::applicationDirPath() + QStringLiteral("/Skyvane.log");
    const auto removeLog = qScopeGuard([&] { QFile::remove(logPath); });
    const QByteArray earlier("an earlier failure, Wolkenh\xc3\xb6he\n");
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    {
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(log.write(earlier), qint64(earlier.size()));
        QVERIFY(log.flush());
        QVERIFY(log.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    renderFrame(7.3f, QSize(16, 9));

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), earlier);
    QCOMPARE(QFileInfo(logPath).lastModified().toUTC(), stamp);
}

// Moved into another top-level window, a view gets a new context: it gives up what it made in
// the old one, with its tick, and starts over there, with clouds again.
void CloudViewTest::startsOverInAnotherWindow()
{
    QWidget first, second;
    auto *view = new QtCloud(&first);
    for (QWidget *window : {&first, &second}) {
        window->resize(64, 36);
        view->setParent(window);
        view->setGeometry(0, 0, 64, 36);
        window->show();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(view->drawsClouds(), 30000);
        const QOpenGLContext *context = view->context();
        QVERIFY(context);
        // The old context is gone once the view has moved.
        QSignalSpy contextGone(context, &QOpenGLContext::aboutToBeDestroyed);
        if (window == &first) {
            view->setParent(nullptr);
            QCOMPARE(contextGone.count(), 1);
            QVERIFY(!view->drawsClouds());
        }
    }
    const QImage shown = view->grabFramebuffer();
    QVERIFY(!shown.isNull());
    QVERIFY(shown.pixelColor(32, 18) != QColor(Qt::black));
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--child"))
        return childMain(arguments.mid(2));
    CloudViewTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cloudview.moc"
