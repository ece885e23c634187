#include "PrivateDisplay.h"
#include "QtStill.h"
#include "StillChecks.h"
#include "XConnection.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

// The frame renderer as a user runs it: the real program on a real X server with
// Mesa's OpenGL, writing real files.
class RenderTest : public QObject {
    Q_OBJECT

private slots:
    void frameHasExactSizeAndIsOpaque_data();
    void frameHasExactSizeAndIsOpaque();
    void sameTimeAndSizeGiveSameFile();
    void scaledFrameStaysCloseToFullFrame_data();
    void scaledFrameStaysCloseToFullFrame();
    void spanPartsAreTheWholesPixels_data();
    void spanPartsAreTheWholesPixels();
    void scaledSpanPartKeepsItsPlace_data();
    void scaledSpanPartKeepsItsPlace();
    void agreesWithShownView();
    void timedFramesReportMedianAndKeepImage();
    void helpPrintsUsage();
    void badInputFailsCleanly_data();
    void badInputFailsCleanly();

private:
    QTemporaryDir directory;
};

namespace {

struct RenderRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Changes to the environment: "NAME=value" sets, "-NAME" removes.
RenderRun render(const QStringList &arguments, const QStringList &environmentChanges = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &change : environmentChanges) {
        if (change.startsWith(QLatin1Char('-')))
            environment.remove(change.mid(1));
        else
            environment.insert(change.section(QLatin1Char('='), 0, 0),
                               change.section(QLatin1Char('='), 1));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SKYVANE_RENDER), arguments);
    RenderRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.errors = "did not finish within two minutes";
        return run;
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The largest difference of one colour channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = qMax(largest, qAbs(qRed(p) - qRed(q)));
            largest = qMax(largest, qAbs(qGreen(p) - qGreen(q)));
            largest = qMax(largest, qAbs(qBlue(p) - qBlue(q)));
        }
    }
    return largest;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The part of a picture at rectangle part, rendered as the saver's window there draws it.
RenderRun renderPart(const QString &time, const QSize &whole, const QRect &part,
                     const QString &scale, const QString &path)
{
    return render({"--time", time, "--size", sizeText(part.size()), "--span-offset",
                   QStringLiteral("%1,%2").arg(part.x()).arg(part.y()), "--span-size",
                   sizeText(whole), "--scale", scale, "--out", path});
}

} // namespace

void RenderTest::frameHasExactSizeAndIsOpaque_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("64x36") << QSize(64, 36);
    QTest::newRow("odd sides") << QSize(37, 23);
    QTest::newRow("portrait") << QSize(23, 61);
    QTest::newRow("one pixel") << QSize(1, 1);
}

void RenderTest::frameHasExactSizeAndIsOpaque()
{
    QFETCH(QSize, size);
    const QString path = directory.filePath(QStringLiteral("sized.png"));
    const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const RenderRun run = render({"--time", "15", "--size", sizeText, "--out", path});
    QVERIFY2(run.exitCode == 0, run.errors.constData());

    const QImage image(path);
    QCOMPARE(image.size(), size);
    QVERIFY(!image.hasAlphaChannel());
    // Clouds, not one flat colour such as the white of a view without its shaders.
    if (size.width() * size.height() > 1)
        QVERIFY(image.pixel(0, 0) != image.pixel(size.width() - 1, size.height() - 1) ||
                image.pixel(0, size.height() - 1) != image.pixel(size.width() / 2, 0));
}

void RenderTest::sameTimeAndSizeGiveSameFile()
{
    const QString first = directory.filePath(QStringLiteral("first.png"));
    const QString second = directory.filePath(QStringLiteral("second.png"));
    const QString later = directory.filePath(QStringLiteral("later.png"));
    for (const QString &path : {first, second})
        QCOMPARE(render({"--time", "3.5", "--size", "64x36", "--out", path}).exitCode, 0);
    QCOMPARE(render({"--time", "40", "--size", "64x36", "--out", later}).exitCode, 0);

    QVERIFY(!contents(first).isEmpty());
    QCOMPARE(contents(first), contents(second));
    QVERIFY(largestDifference(QImage(first), QImage(later)) > 0);
}

void RenderTest::scaledFrameStaysCloseToFullFrame_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<double>("largestMean");
    QTest::addColumn<int>("smallestDifference");

    // At 1 nothing is stretched: the frame is the full one, pixel for pixel.
    QTest::newRow("1") << "1" << 0.0 << 0;
    // The clouds are smooth: half the width and height stays within 1/255 on average,
    // yet it is a frame of its own, not the full one.
    QTest::newRow("1/2") << "0.5" << 1.0 << 1;
    QTest::newRow("1/4") << "0.25" << 3.0 << 1;
}

void RenderTest::scaledFrameStaysCloseToFullFrame()
{
    QFETCH(QString, scale);
    QFETCH(double, largestMean);
    QFETCH(int, smallestDifference);

    const QString full = directory.filePath(QStringLiteral("full.png"));
    const QString scaled = directory.filePath(QStringLiteral("scaled.png"));
    // Smaller frames hold more detail per pixel and lose more when scaled; this one is a
    // sixth of 1920x1080 in each direction, as in the benchmark's error rows.
    QCOMPARE(render({"--time", "15", "--size", "320x180", "--out", full}).exitCode, 0);
    const RenderRun run =
        render({"--time", "15", "--size", "320x180", "--scale", scale, "--out", scaled});
    QVERIFY2(run.exitCode == 0, run.errors.constData());

    const QImage fullFrame(full);
    const QImage scaledFrame(scaled);
    QCOMPARE(scaledFrame.size(), fullFrame.size());
    const double mean = meanDifference(fullFrame, scaledFrame);
    QVERIFY2(mean <= largestMean, qPrintable(QString::number(mean)));
    QVERIFY(largestDifference(fullFrame, scaledFrame) >= smallestDifference);
}

void RenderTest::spanPartsAreTheWholesPixels_data()
{
    // A picture across screens and the screens' rectangles in it.
    QTest::addColumn<QSize>("whole");
    QTest::addColumn<QVector<QRect>>("parts");

    QTest::newRow("side by side") << QSize(128, 36)
                                  << QVector<QRect>{QRect(0, 0, 64, 36), QRect(64, 0, 64, 36)};
    QTest::newRow("stacked, of different sizes")
        << QSize(80, 81) << QVector<QRect>{QRect(0, 0, 64, 36), QRect(0, 36, 80, 45)};
    QTest::newRow("offset, with a gap")
        << QSize(150, 50) << QVector<QRect>{QRect(0, 14, 64, 36), QRect(86, 0, 64, 36)};
    QTest::newRow("three in a row")
        << QSize(192, 36)
        << QVector<QRect>{QRect(0, 0, 64, 36), QRect(64, 0, 64, 36), QRect(128, 0, 64, 36)};
}

void RenderTest::spanPartsAreTheWholesPixels()
{
    QFETCH(QSize, whole);
    QFETCH(QVector<QRect>, parts);

    const QString wholePath = directory.filePath(QStringLiteral("whole.png"));
    const RenderRun wholeRun =
        render({"--time", "15", "--size", sizeText(whole), "--out", wholePath});
    QVERIFY2(wholeRun.exitCode == 0, wholeRun.errors.constData());
    const QImage wholeFrame(wholePath);
    for (const QRect &part : parts) {
        const QString partPath = directory.filePath(QStringLiteral("part.png"));
        const RenderRun partRun = renderPart("15", whole, part, "1", partPath);
        QVERIFY2(partRun.exitCode == 0, partRun.errors.constData());
        // The same program on the same pixel positions: the same bytes, every pixel.
        QCOMPARE(largestDifference(QImage(partPath), wholeFrame.copy(part)), 0);
    }
}

void RenderTest::scaledSpanPartKeepsItsPlace_data()
{
    QTest::addColumn<QString>("scale");
    // Sides whose scaled lengths round differently: 64 x 0.37 = 23.7 and 36 x 0.37 = 13.3.
    QTest::newRow("0.37") << "0.37";
    QTest::newRow("1/2") << "0.5";
    QTest::newRow("1/4") << "0.25";
}

void RenderTest::scaledSpanPartKeepsItsPlace()
{
    QFETCH(QString, scale);

    // The lower right quarter of a picture across screens, drawn at a lower scale than the
    // full-scale picture beside it: it may be blurred, but not moved. A part that lay a
    // pixel off its place would differ from its place in the picture by more than from
    // the places a pixel to the side.
    const QSize whole(192, 108);
    const QRect part(96, 54, 96, 54);
    const QString wholePath = directory.filePath(QStringLiteral("whole.png"));
    const QString partPath = directory.filePath(QStringLiteral("part.png"));
    QCOMPARE(render({"--time", "40", "--size", sizeText(whole), "--out", wholePath}).exitCode, 0);
    const RenderRun run = renderPart("40", whole, part, scale, partPath);
    QVERIFY2(run.exitCode == 0, run.errors.constData());

    const QImage wholeFrame(wholePath);
    const QImage scaledPart(partPath);
    // Leaves out the lines at the edges, which blend with what lies beyond them.
    const QRect inner = QRect(QPoint(), part.size()).adjusted(2, 2, -2, -2);
    const auto differenceAt = [&](const QPoint &shift) {
        return meanDifference(scaledPart.copy(inner),
                              wholeFrame.copy(inner.translated(part.topLeft() + shift)));
    };
    const double inPlace = differenceAt(QPoint());
    for (const QPoint &shift : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
        const double shifted = differenceAt(shift);
        QVERIFY2(inPlace < shifted,
                 qPrintable(QStringLiteral("%1 levels off in place, %2 one pixel to the side")
                                .arg(inPlace)
                                .arg(shifted)));
    }
}

void RenderTest::agreesWithShownView()
{
    // Both frames come from the same driver running the same program on the same
    // pixels; the shown one only passes through the window system's copy of the
    // view onto its window, which may round a level or two. A view at another time,
    // size or offset, or one that has not drawn, is off by far more. (A comparison
    // with arithmetic done elsewhere, such as a CPU reference, needs a wider margin.)
    constexpr int tolerance = 3;
    constexpr float time = 27.5f;
    const QSize size(64, 36);

    QtStill view(time);
    view.setGeometry(QRect(QPoint(8, 8), size));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    XConnection x(qEnvironmentVariable("DISPLAY"));
    QVERIFY(x.isValid());

    const QString path = directory.filePath(QStringLiteral("shown.png"));
    const RenderRun run =
        render({"--time", QString::number(time), "--size", "64x36", "--out", path});
    QVERIFY2(run.exitCode == 0, run.errors.constData());
    const QImage rendered(path);
    QCOMPARE(rendered.size(), size);

    int difference = 256;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (difference = largestDifference(x.grab(xcb_window_t(view.winId())), rendered)) <= tolerance,
        qPrintable(QStringLiteral("the shown view differs by up to %1 levels").arg(difference)),
        30000);
}

void RenderTest::timedFramesReportMedianAndKeepImage()
{
    const QString single = directory.filePath(QStringLiteral("single.png"));
    const QString timed = directory.filePath(QStringLiteral("timed.png"));
    QCOMPARE(render({"--time", "8", "--size", "48x27", "--out", single}).exitCode, 0);
    const RenderRun run =
        render({"--time", "8", "--size", "48x27", "--out", timed, "--frames", "3"});
    QVERIFY2(run.exitCode == 0, run.errors.constData());

    const QRegularExpressionMatch report =
        QRegularExpression(QStringLiteral("^median ([0-9.]+) ms per frame over 3 frames at "
                                          "48x27 on \\S.*\n$"))
            .match(QString::fromUtf8(run.output));
    QVERIFY2(report.hasMatch(), run.output.constData());
    QVERIFY(report.captured(1).toDouble() > 0.0);
    QCOMPARE(contents(timed), contents(single));
}

void RenderTest::helpPrintsUsage()
{
    const RenderRun run = render({"--help"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.output.startsWith("Usage: skyvane-render --time T --size WxH --out FILE.png"));
    QVERIFY(run.errors.isEmpty());
}

void RenderTest::badInputFailsCleanly_data()
{
    // "%out" stands for the output path in a fresh directory.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environmentChanges");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const auto args = [](const QString &time, const QString &size, const QString &out = "%out") {
        return QStringList{"--time", time, "--size", size, "--out", out};
    };
    const QStringList none;
    const QString invalidSize = QStringLiteral("--size needs WxH with both in 1..16384");
    const QString invalidTime = QStringLiteral("--time needs a finite number");

    QTest::newRow("no arguments") << QStringList() << none << false << 2 << "missing --time";
    const QString invalidScale = QStringLiteral("--scale needs a number above 0 and at most 1");
    QTest::newRow("scale zero") << args("1", "8x8") + QStringList{"--scale", "0"} << none << false
                                << 2 << invalidScale;
    QTest::newRow("scale above one")
        << args("1", "8x8") + QStringList{"--scale", "1.5"} << none << false << 2 << invalidScale;
    QTest::newRow("scale not a number")
        << args("1", "8x8") + QStringList{"--scale", "half"} << none << false << 2 << invalidScale;
    QTest::newRow("no size") << QStringList{"--time", "1", "--out", "%out"} << none << false << 2
                             << "missing --size";
    QTest::newRow("no output") << QStringList{"--time", "1", "--size", "8x8"} << none << false << 2
                               << "missing --out";
    QTest::newRow("unknown option") << args("1", "8x8") + QStringList{"--colour", "red"} << none
                                    << false << 2 << "unknown option 'colour'";
    QTest::newRow("stray argument") << args("1", "8x8") + QStringList{"extra"} << none << false << 2
                                    << "unexpected argument 'extra'";
    QTest::newRow("value missing") << QStringList{"--size", "8x8", "--out", "%out", "--time"}
                                   << none << false << 2 << "missing value after '--time'";
    QTest::newRow("time twice") << args("1", "8x8") + QStringList{"--time", "2"} << none << false
                                << 2 << "--time given twice";

    QTest::newRow("time not a number") << args("noon", "8x8") << none << false << 2 << invalidTime;
    QTest::newRow("time with junk") << args("12s", "8x8") << none << false << 2 << invalidTime;
    QTest::newRow("time nan") << args("nan", "8x8") << none << false << 2 << invalidTime;
    QTest::newRow("time infinite") << args("-inf", "8x8") << none << false << 2 << invalidTime;
    QTest::newRow("time beyond single precision")
        << args("1e39", "8x8") << none << false << 2 << invalidTime;

    QTest::newRow("size zero wide") << args("1", "0x8") << none << false << 2 << invalidSize;
    QTest::newRow("size too tall") << args("1", "8x16385") << none << false << 2 << invalidSize;
    QTest::newRow("size one side") << args("1", "64") << none << false << 2 << invalidSize;
    QTest::newRow("size three sides") << args("1", "8x8x8") << none << false << 2 << invalidSize;
    QTest::newRow("size negative") << args("1", "-8x8") << none << false << 2 << invalidSize;
    QTest::newRow("size with spaces") << args("1", "8 x 8") << none << false << 2 << invalidSize;
    const QString outsidePicture = QStringLiteral("the 64x36 frame at 65,0 does not lie within");
    QTest::newRow("span offset alone") << args("1", "8x8") + QStringList{"--span-offset", "0,0"}
                                       << none << false << 2 << "--span-offset and --span-size";
    QTest::newRow("span offset malformed")
        << args("1", "8x8") + QStringList{"--span-offset", "-1,0", "--span-size", "16x8"} << none
        << false << 2 << "--span-offset needs X,Y";
    QTest::newRow("span size zero")
        << args("1", "8x8") + QStringList{"--span-offset", "0,0", "--span-size", "0x8"} << none
        << false << 2 << "--span-size needs WxH";
    QTest::newRow("part beyond the picture")
        << args("1", "64x36") + QStringList{"--span-offset", "65,0", "--span-size", "128x36"}
        << none << false << 2 << outsidePicture;
    QTest::newRow("frames zero") << args("1", "8x8") + QStringList{"--frames", "0"} << none << false
                                 << 2 << "--frames needs a whole number";

    QTest::newRow("output in a missing directory")
        << args("1", "8x8", "%dir/missing/frame.png") << none << false << 2 << "cannot write";
    QTest::newRow("output is a directory")
        << args("1", "8x8", "%dir") << none << false << 2 << "cannot write";

    // Failures after the output file was opened must leave an older file as it was.
    QTest::newRow("no display") << args("1", "8x8") << QStringList{"-DISPLAY"} << true << 1
                                << "no usable OpenGL: no X display";
    QTest::newRow("display without a server")
        << args("1", "8x8") << QStringList{"DISPLAY=:4093"} << true << 1
        << "no usable OpenGL: no window system on DISPLAY=:4093";
    QTest::newRow("no GL driver") << args("1", "8x8")
                                  << QStringList{"LIBGL_DRIVERS_PATH=/nonexistent"} << true << 1
                                  << "no usable OpenGL: could not make a context";
}

void RenderTest::badInputFailsCleanly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environmentChanges);
    QFETCH(bool, outputExists);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir outputDirectory;
    const QString out = outputDirectory.filePath(QStringLiteral("frame.png"));
    if (outputExists) {
        QFile older(out);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older frame");
    }
    arguments.replaceInStrings(QStringLiteral("%out"), out);
    arguments.replaceInStrings(QStringLiteral("%dir"), outputDirectory.path());

    const RenderRun run = render(arguments, environmentChanges);
    QCOMPARE(run.exitCode, exitCode);
    // The program's own verdict is its last line; bad arguments get that line alone,
    // while the toolkit or the driver may say more before a failure to get OpenGL.
    const QList<QByteArray> lines = run.errors.trimmed().split('\n');
    if (exitCode == 2)
        QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.last().startsWith("skyvane-render: " + message.toUtf8()), run.errors);
    QVERIFY(run.output.isEmpty());

    // Nothing new and nothing half-written: an older frame stays, no temporary file.
    const QStringList left =
        QDir(outputDirectory.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    QCOMPARE(left, outputExists ? QStringList{"frame.png"} : QStringList());
    if (outputExists)
        QCOMPARE(contents(out), QByteArray("an older frame"));
}

// The shown view must be alone on its screen to be grabbed.
int main(int argc, char *argv[])
{
    return execOnPrivateDisplay<RenderTest>(QSize(160, 90), argc, argv);
}

#include "tst_render.moc"
