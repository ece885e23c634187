// skyvane-render: writes the frame the saver shows at one animation time, for one
// view size, as a PNG; optionally times the view's draw.

#include "FrameTiming.h"
#include "TimedFrame.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The exit codes are those promised in the usage text, so scripts may depend on them. 1 covers
// everything that fails between opening the output file and getting a frame of the right size; 2
// covers arguments and the output file, both when it is opened and when it is written at the end.
constexpr int exitNoOpenGL = 1;
constexpr int exitBadInput = 2;
constexpr int mostFrames = 100000;

// Plain text, not built from the constants: a change to mostFrames, largestFrameSide or the exit
// codes does not reach it, while the error messages in parseArguments do follow the two limits.
const char usage[] =
    "Usage: skyvane-render --time T --size WxH --out FILE.png [--scale S] [--frames N]\n"
    "                      [--span-offset X,Y --span-size WxH]\n"
    "\n"
    "Renders the frame the Skyvane saver shows at animation time T (the shader's\n"
    "iTime: half the seconds since the view started) for a view of W by H pixels,\n"
    "and writes it to FILE.png as an opaque PNG of exactly W by H pixels. The same\n"
    "time and size always give the same file.\n"
    "\n"
    "  --time T     animation time, any finite number\n"
    "  --size WxH   view size in pixels, each side 1..16384\n"
    "  --out FILE   where to write the PNG; written whole or not at all\n"
    "  --scale S    render scale, 0 < S <= 1 (default 1): the clouds are drawn at S times\n"
    "               the width and height and stretched over the frame with linear\n"
    "               filtering, as the saver does on hardware too slow for every pixel\n"
    "  --frames N   draw the frame N more times, finishing the GL work each time, and\n"
    "               print the median time per frame; the file holds the last frame\n"
    "  --span-offset X,Y\n"
    "  --span-size WxH\n"
    "               render only the part of a picture of that size (one flight across\n"
    "               several screens) whose top-left pixel lies X pixels from its left\n"
    "               and Y from its top, as the saver's window on one of the screens\n"
    "               draws it; the part must lie within the picture\n"
    "  --help       print this text\n"
    "\n"
    "Needs an X display with desktop OpenGL. Exit codes: 0 done, 1 no usable\n"
    "OpenGL, 2 bad arguments or an output file that cannot be written.\n";

// What the command line asks for, after checking. parseArguments returns one only when every given
// value has passed, so main uses the fields without testing them again; the initial values stand
// for options that were left out.
struct Request {
    float time = 0.0f;
    QSize size;
    QString outPath;
    int frames = 0; // timed draws after the first; 0 means no timing
    double scale = 1.0;
    // The picture this frame is a part of, and where the part lies in it; empty: the frame
    // is the whole picture.
    QSize spanWhole;
    // Counted in pixels from the picture's top-left corner. It stays 0,0 when spanWhole is empty.
    QPoint spanOffset;
};

// Prints the one line and hands the code back, so main can write "return failure(...)" and still
// have its local objects destroyed on the way out.
int failure(int exitCode, const QString &message)
{
    std::fprintf(stderr, "skyvane-render: %s\n", qPrintable(message));
    return exitCode;
}

// Only before anything is open: exit runs no destructors.
[[noreturn]] void fail(int exitCode, const QString &message)
{
    std::exit(failure(exitCode, message));
}

// Checks run from the general to the particular: syntax, help, stray arguments, missing options,
// repeated options, then each value. Every failed check ends the program through fail, so the code
// after a check can rely on what it established.
Request parseArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-time 3" mean the same as "--time 3". By default the parser would read "-time" as the
    // four one-letter options t, i, m and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The last argument, the value's name, is what makes the parser expect a value after the
    // option; helpOption has none and so is a plain switch. The descriptions are empty because
    // --help prints the usage text above, not one made by the parser.
    const QCommandLineOption timeOption(QStringLiteral("time"), QString(), QStringLiteral("T"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QString(), QStringLiteral("WxH"));
    const QCommandLineOption outOption(QStringLiteral("out"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption framesOption(QStringLiteral("frames"), QString(), QStringLiteral("N"));
    const QCommandLineOption scaleOption(QStringLiteral("scale"), QString(), QStringLiteral("S"));
    const QCommandLineOption spanOffsetOption(QStringLiteral("span-offset"), QString(),
                                              QStringLiteral("X,Y"));
    const QCommandLineOption spanSizeOption(QStringLiteral("span-size"), QString(),
                                            QStringLiteral("WxH"));
    const QCommandLineOption helpOption(QStringLiteral("help"));
    parser.addOptions({timeOption, sizeOption, outOption, framesOption, scaleOption,
                       spanOffsetOption, spanSizeOption, helpOption});
    // parse only reports an error, whereas process would print its own message and exit with its
    // own code, not exitBadInput.
    if (!parser.parse(arguments)) {
        // The parser's sentences, in the style of this program's other messages.
        QString error = parser.errorText();
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        // "Unknown option 'x'." becomes "unknown option 'x' (see --help)".
        error[0] = error[0].toLower();
        fail(exitBadInput, error + QStringLiteral(" (see --help)"));
    }
    // Comes before the check for missing options, so --help works alone. An unknown option beside
    // it has already failed above.
    if (parser.isSet(helpOption)) {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty())
        fail(exitBadInput, QStringLiteral("unexpected argument '%1' (see --help)")
                               .arg(parser.positionalArguments().first()));
    // isSet asks only whether the option was given: an empty value, as in --out "", passes here
    // and is caught where the value is read.
    for (const QCommandLineOption &option : {timeOption, sizeOption, outOption}) {
        if (!parser.isSet(option))
            fail(exitBadInput, QStringLiteral("missing --%1 (see --help)").arg(option.names()[0]));
    }
    // value() returns the last of several values, so without this check a repeated option would
    // silently override the earlier one.
    for (const QCommandLineOption &option : {timeOption, sizeOption, outOption, framesOption,
                                             scaleOption, spanOffsetOption, spanSizeOption}) {
        if (parser.values(option).size() > 1)
            fail(exitBadInput, QStringLiteral("--%1 given twice").arg(option.names()[0]));
    }

    Request request;
    bool isNumber = false;
    const double time = parser.value(timeOption).toDouble(&isNumber);
    // The shader gets single precision: a double beyond float's range would be infinite.
    if (!isNumber || !std::isfinite(time) || std::abs(time) > std::numeric_limits<float>::max())
        fail(
            exitBadInput,
            QStringLiteral("--time needs a finite number, not '%1'").arg(parser.value(timeOption)));
    // Rounds to the nearest float. From 16777216 on, not even every whole number is kept: 16777217
    // becomes 16777216.
    request.time = float(time);

    const std::optional<QSize> size = parseFrameSize(parser.value(sizeOption));
    // The user's text is filled in last, here and in the similar messages below, so that a "%1"
    // typed by the user is not replaced by a later arg.
    if (!size)
        fail(exitBadInput, QStringLiteral("--size needs WxH with both in 1..%1, not '%2'")
                               .arg(largestFrameSide)
                               .arg(parser.value(sizeOption)));
    request.size = *size;

    request.outPath = parser.value(outOption);
    if (request.outPath.isEmpty())
        fail(exitBadInput, QStringLiteral("--out needs a file name"));

    if (parser.isSet(framesOption)) {
        request.frames = parser.value(framesOption).toInt(&isNumber);
        // 0 is refused although it is the field's initial value: there it means that no timing was
        // asked for.
        if (!isNumber || request.frames < 1 || request.frames > mostFrames)
            fail(exitBadInput, QStringLiteral("--frames needs a whole number in 1..%1, not '%2'")
                                   .arg(mostFrames)
                                   .arg(parser.value(framesOption)));
    }
    if (parser.isSet(scaleOption)) {
        request.scale = parser.value(scaleOption).toDouble(&isNumber);
        // Written as a negated range so that "nan" fails as well: each comparison with it is
        // false, which makes the whole condition true.
        if (!isNumber || !(request.scale > 0.0 && request.scale <= 1.0))
            fail(exitBadInput,
                 QStringLiteral("--scale needs a number above 0 and at most 1, not '%1'")
                     .arg(parser.value(scaleOption)));
    }
    if (parser.isSet(spanOffsetOption) != parser.isSet(spanSizeOption))
        fail(exitBadInput, QStringLiteral("--span-offset and --span-size go together"));
    if (parser.isSet(spanSizeOption)) {
        const std::optional<QSize> whole = parseFrameSize(parser.value(spanSizeOption));
        if (!whole)
            fail(exitBadInput, QStringLiteral("--span-size needs WxH with both in 1..%1, not '%2'")
                                   .arg(largestFrameSide)
                                   .arg(parser.value(spanSizeOption)));
        // Digits only, so signs and spaces are refused, and at most five of them, so the toInt
        // calls below cannot overflow.
        const QRegularExpressionMatch offset =
            QRegularExpression(QStringLiteral("^([0-9]{1,5}),([0-9]{1,5})$"))
                .match(parser.value(spanOffsetOption));
        if (!offset.hasMatch())
            fail(exitBadInput, QStringLiteral("--span-offset needs X,Y in whole pixels, not '%1'")
                                   .arg(parser.value(spanOffsetOption)));
        request.spanWhole = *whole;
        request.spanOffset = QPoint(offset.captured(1).toInt(), offset.captured(2).toInt());
        // The part may touch the picture's edges but not cross them. A 1920x1080 frame at 1920,0
        // covers columns 1920 to 3839 and fits a 3840x1080 picture; at 1921,0 it would need column
        // 3840 and is refused.
        if (!QRect(QPoint(), request.spanWhole).contains(QRect(request.spanOffset, request.size)))
            fail(exitBadInput,
                 QStringLiteral("the %1x%2 frame at %3,%4 does not lie within the %5x%6 picture")
                     .arg(request.size.width())
                     .arg(request.size.height())
                     .arg(request.spanOffset.x())
                     .arg(request.spanOffset.y())
                     .arg(request.spanWhole.width())
                     .arg(request.spanWhole.height()));
    }
    return request;
}

// Stands in for QCoreApplication::arguments(), which needs an application object, and none exists
// yet when the arguments are checked. The program's name stays first, because the parser skips the
// first entry.
QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The file being written; whoever ends the program early deletes it, and with it
// the half-written temporary file.
std::unique_ptr<QSaveFile> output;

// The toolkit ends the program with a fatal message when it cannot open the
// display; say so in one line, exit like any other failure to get OpenGL, and
// leave no temporary file behind.
void endOnFatalMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The handler replaces the toolkit's own for messages of every type, so the ones that are not
    // fatal are passed on to standard error and the program continues.
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    // Must come before _Exit, which runs no destructors, not even those of globals. Destroying a
    // QSaveFile without a commit discards its temporary file.
    output.reset();
    std::fprintf(stderr, "skyvane-render: no usable OpenGL: no window system on DISPLAY=%s (%s)\n",
                 qgetenv("DISPLAY").constData(),
                 qPrintable(message.section(QLatin1Char('\n'), 0, 0)));
    // Returning instead would let the toolkit abort the program, and the caller would see a signal
    // rather than exit code 1.
    std::_Exit(exitNoOpenGL);
}

} // namespace

int main(int argc, char *argv[])
{
    // Bad arguments are answered before anything needs a display.
    const Request request = parseArguments(argumentList(argc, argv));

    // Opened first, so an unwritable path fails before the slow part; the file
    // appears only by the commit at the end, complete.
    output = std::make_unique<QSaveFile>(request.outPath);
    // From here on, any return without a commit leaves a file already at that path as it was.
    if (!output->open(QIODevice::WriteOnly))
        return failure(
            exitBadInput,
            QStringLiteral("cannot write '%1': %2").arg(request.outPath, output->errorString()));

    // The DISPLAY check applies only if the toolkit would use X: with QT_QPA_PLATFORM=offscreen,
    // say, it is skipped. An empty DISPLAY counts as unset.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith("xcb")) &&
        qEnvironmentVariableIsEmpty("DISPLAY"))
        return failure(
            exitNoOpenGL,
            QStringLiteral("no usable OpenGL: no X display to render on (DISPLAY is not set)"));

    disableScreenScaling();
    // Installed before the application object, whose constructor raises the fatal message when no
    // display opens, and after output is set, which the handler has to drop.
    qInstallMessageHandler(endOnFatalMessage);
    QGuiApplication application(argc, argv);

    // Declared after the application, so it is destroyed before it on every return.
    TimedFrame view(request.time, request.scale);
    // There is no default: a new Setup value without a case of its own would go on to the render
    // below.
    switch (view.setUp(request.size, request.spanOffset, request.spanWhole)) {
    case TimedFrame::Setup::Ready:
        break;
    case TimedFrame::Setup::NoContext:
        return failure(exitNoOpenGL,
                       QStringLiteral("no usable OpenGL: could not make a context and a "
                                      "%1x%2 frame buffer")
                           .arg(request.size.width())
                           .arg(request.size.height()));
    case TimedFrame::Setup::OpenGLES:
        return failure(exitNoOpenGL,
                       QStringLiteral("no usable OpenGL: the context is OpenGL ES, the clouds "
                                      "need desktop OpenGL"));
    case TimedFrame::Setup::NoClouds:
        return failure(exitNoOpenGL,
                       QStringLiteral("no usable OpenGL: the cloud shaders could not be built "
                                      "(the compiler's log is in Skyvane.log beside this "
                                      "program)"));
    }
    // This draw is not timed, and its frame is the one written when --frames is absent.
    QImage frame = view.render();
    if (frame.size() != request.size)
        return failure(exitNoOpenGL, QStringLiteral("the frame came out %1x%2 instead of %3x%4")
                                         .arg(frame.width())
                                         .arg(frame.height())
                                         .arg(request.size.width())
                                         .arg(request.size.height()));

    if (request.frames > 0) {
        // The first draw above compiled the shader for the driver; only later draws count.
        view.timing = true;
        // With --frames 5 the view is drawn six times in all, five of them timed; each draw
        // replaces the frame before it.
        for (int i = 0; i < request.frames; ++i)
            frame = view.render();
        // Printed before the file is saved, so the times appear even if the write then fails.
        printFrameTiming(QString(), view.times.wallNanoseconds, request.size, view.renderer());
    }

    // RGB without alpha: the saver's screen is opaque, and so is the file.
    if (!frame.convertToFormat(QImage::Format_RGB888).save(output.get(), "PNG") ||
        !output->commit())
        return failure(
            exitBadInput,
            QStringLiteral("cannot write '%1': %2").arg(request.outPath, output->errorString()));
    return 0;
}
