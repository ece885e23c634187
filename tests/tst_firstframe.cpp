#include "FirstFrame.h"
#include "PrivateDisplay.h"
#include "QtCloud.h"
#include "QtStill.h"
#include "SkyvaneRun.h"
#include "StillChecks.h"
#include "Waits.h"
#include "XConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>

namespace {

// How long the saver's window is watched once it shows, and how far its picture may move
// from the still meanwhile: the flight's first second moves it a few levels, a window that
// shows black or the toolkit's grey for a moment is 60 or more off.
constexpr qint64 afterShownMs = 1500;
constexpr double flightDriftLevels = 40.0;

// Channel differences between two images of one size, sorted, in levels of 255.
QVector<int> channelDifferences(const QImage &a, const QImage &b)
{
    QVector<int> differences;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            differences << qAbs(qRed(p) - qRed(q)) << qAbs(qGreen(p) - qGreen(q))
                        << qAbs(qBlue(p) - qBlue(q));
        }
    }
    std::sort(differences.begin(), differences.end());
    return differences;
}

} // namespace

// The still that every window shows until its first live frame: that it is the flight's
// first frame, how it covers a view of another shape, and that the flight takes over
// from it at that very frame.
class FirstFrameTest : public QObject {
    Q_OBJECT

private slots:
    void coverSourceCropsNeverStretches_data();
    void coverSourceCropsNeverStretches();
    void stillIsTheRenderersFirstFrame();
    void stillStretchesOnTheCallingThreadAlone_data();
    void stillStretchesOnTheCallingThreadAlone();
    void viewShowsTheStillAtOnce_data();
    void viewShowsTheStillAtOnce();
    void flightStartsWhereTheStillLeftIt();
    void saverWindowShowsTheStillFromTheStart_data();
    void saverWindowShowsTheStillFromTheStart();
    void sixteenBitWindowShowsTheStillWhenMapped();
};

void FirstFrameTest::coverSourceCropsNeverStretches_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRectF>("source");

    QTest::newRow("same shape") << QSize(960, 540) << QSize(1920, 1080) << QRectF(0, 0, 960, 540);
    QTest::newRow("wider view: rows cut")
        << QSize(960, 540) << QSize(1920, 540) << QRectF(0, 135, 960, 270);
    QTest::newRow("square view: columns cut")
        << QSize(960, 540) << QSize(300, 300) << QRectF(210, 0, 540, 540);
    QTest::newRow("portrait view")
        << QSize(960, 540) << QSize(1080, 1920) << QRectF(328.125, 0, 303.75, 540);
    QTest::newRow("empty view") << QSize(960, 540) << QSize(0, 10) << QRectF(0, 0, 960, 540);
}

void FirstFrameTest::coverSourceCropsNeverStretches()
{
    QFETCH(QSize, image);
    QFETCH(QSize, view);
    QFETCH(QRectF, source);
    QCOMPARE(FirstFrame::coverSource(image, view), source);
}

void FirstFrameTest::stillIsTheRenderersFirstFrame()
{
    const QImage still = FirstFrame::image();
    QVERIFY(!still.isNull());
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString rendered = directory.filePath(QStringLiteral("first.png"));
    QProcess render;
    render.start(QStringLiteral(SKYVANE_RENDER),
                 {QStringLiteral("--time"), QStringLiteral("0"), QStringLiteral("--size"),
                  QStringLiteral("%1x%2").arg(still.width()).arg(still.height()),
                  QStringLiteral("--out"), rendered});
    QVERIFY(render.waitForFinished(120000));
    QVERIFY2(render.exitCode() == 0, render.readAllStandardError().constData());

    // The same driver draws the same frame; another rounds a few pixels differently.
    const QVector<int> differences = channelDifferences(QImage(rendered), still);
    const int withinOneLevel =
        int(std::upper_bound(differences.begin(), differences.end(), 1) - differences.begin());
    QVERIFY2(differences.size() - withinOneLevel <= differences.size() / 100,
             qPrintable(QStringLiteral("%1 of %2 channels differ by more than one level: "
                                       "run scripts/first-frame")
                            .arg(differences.size() - withinOneLevel)
                            .arg(differences.size())));
    QVERIFY2(differences.last() <= 4, "run scripts/first-frame");
}

void FirstFrameTest::stillStretchesOnTheCallingThreadAlone_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("the view's texture") << QSize(1024, 512) << QImage::Format_RGBA8888;
    QTest::newRow("a full HD window's background") << QSize(1920, 1080) << QImage::Format_RGB32;
    QTest::newRow("a portrait window's background") << QSize(1080, 1920) << QImage::Format_RGB32;
}

// A thread that helped stretch the still and outlived the call is what overwrote the
// caller's stack; the toolkit's pool keeps such threads for half a minute.
void FirstFrameTest::stillStretchesOnTheCallingThreadAlone()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    const int before = threads();
    const QImage still = FirstFrame::stretched(
        FirstFrame::coverSource(FirstFrame::image().size(), size), size, format);
    QCOMPARE(threads(), before);
    QCOMPARE(still.size(), size);
    QCOMPARE(still.format(), format);
    const double difference = differenceFromStill(still);
    QVERIFY2(difference <= 1.0, qPrintable(QStringLiteral("%1 levels off").arg(difference)));
}

void FirstFrameTest::viewShowsTheStillAtOnce_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("the still's shape") << QSize(480, 270);
    QTest::newRow("square") << QSize(270, 270);
    QTest::newRow("portrait") << QSize(200, 360);
}

void FirstFrameTest::viewShowsTheStillAtOnce()
{
    QFETCH(QSize, size);
    QtCloud view;
    view.winId();
    view.resize(size);
    // The first frame after the context exists, long before the program can be built.
    const QImage shown = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!view.drawsClouds());
    QCOMPARE(shown.size(), size);

    const double difference = differenceFromStill(shown);
    QVERIFY2(difference <= 2.0, qPrintable(QStringLiteral("%1 levels off").arg(difference)));
}

void FirstFrameTest::flightStartsWhereTheStillLeftIt()
{
    // Tiny, so that the first live frame draws every pixel on any machine.
    const QSize size(16, 9);
    QtCloud view;
    view.winId();
    view.resize(size);
    view.grabFramebuffer();
    QTRY_VERIFY_WITH_TIMEOUT(view.drawsClouds(), 120000);
    const QImage firstLive = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);

    QtStill exact(0.0f);
    exact.winId();
    exact.resize(size);
    const QImage atZero = exact.render();
    QVERIFY(view.renderScale() == 1.0);
    QVERIFY2(channelDifferences(firstLive, atZero).last() <= 1,
             "the first live frame is not the flight at iTime 0");
}

void FirstFrameTest::saverWindowShowsTheStillFromTheStart_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QStringList>("fault");
    QTest::newRow("wide") << QSize(640, 360) << QStringList();
    QTest::newRow("square") << QSize(300, 300) << QStringList();
    QTest::newRow("portrait") << QSize(240, 400) << QStringList();
    // Where the clouds cannot be drawn the still stays, whether a context could be made or not.
    QTest::newRow("OpenGL 1.5") << QSize(640, 360) << QStringList{"MESA_GL_VERSION_OVERRIDE=1.5"};
    QTest::newRow("no context") << QSize(640, 360) << QStringList{"QT_XCB_GL_INTEGRATION=none"};
}

// The real saver, with an empty shader cache as a new user has it: its window shows the still
// from the moment it is on screen, long before its OpenGL context has drawn anything, and
// never black.
void FirstFrameTest::saverWindowShowsTheStillFromTheStart()
{
    QFETCH(QSize, screen);
    QFETCH(QStringList, fault);
    PrivateDisplay display(screen);
    VERIFY_DISPLAY(display);
    QTemporaryDir shaderCache(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/shaders-XXXXXX"));
    SkyvaneRun saver(
        display.name(), {QStringLiteral("/s")},
        withChanges(environmentWithoutDaemon(),
                    fault + QStringList{"MESA_SHADER_CACHE_DIR=" + shaderCache.path()}));
    QVector<xcb_window_t> windows;
    QElapsedTimer waited;
    waited.start();
    while ((windows = display.x().windowsOfProcess(saver.pid())).isEmpty()) {
        QVERIFY2(waited.elapsed() < windowTimeoutMs && saver.isRunning(),
                 saver.standardError().constData());
        QThread::usleep(500);
    }
    const QImage shown = display.x().grab(windows.first());
    QCOMPARE(shown.size(), screen);
    const double difference = differenceFromStill(shown);
    QVERIFY2(difference <= 2.0, qPrintable(QStringLiteral("%1 levels off").arg(difference)));
    // Then the context is made, the program is built and the flight starts where the still
    // left it: nothing else shows in between.
    QElapsedTimer sinceShown;
    sinceShown.start();
    double farthest = 0.0;
    while (sinceShown.elapsed() < afterShownMs) {
        const QImage later = display.x().grab(windows.first());
        QVERIFY2(saver.isRunning() && !later.isNull(), saver.standardError().constData());
        farthest = std::max(farthest, differenceFromStill(later));
    }
    QVERIFY2(farthest <= flightDriftLevels,
             qPrintable(QStringLiteral("%1 levels off in the first second").arg(farthest)));
}

// On a 16-bit screen, as remote sessions often run, the saver's window shows the still from
// the moment it maps: it showed black for 21-42 ms at 1920x1080, until the first OpenGL
// frame. The centre is read at once after the server tells of the map, before any frame.
void FirstFrameTest::sixteenBitWindowShowsTheStillWhenMapped()
{
    const QSize screen(1920, 1080);
    PrivateDisplay display(QStringLiteral("Xvfb"),
                           {QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1920x1080x16"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
    VERIFY_DISPLAY(display);
    // A connection of its own, whose events are the maps alone.
    xcb_connection_t *x = xcb_connect(display.name().toLocal8Bit().constData(), nullptr);
    const auto disconnect = qScopeGuard([x] { xcb_disconnect(x); });
    QVERIFY(!xcb_connection_has_error(x));
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, display.x().root(), XCB_CW_EVENT_MASK, &events);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    SkyvaneRun saver(display.name(), {QStringLiteral("/s")}, environmentWithoutDaemon());
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < windowTimeoutMs && saver.isRunning()) {
        xcb_generic_event_t *event = xcb_poll_for_event(x);
        if (!event) {
            QThread::usleep(200);
            continue;
        }
        const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
        const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
        std::free(event);
        if (!mapped)
            continue;
        // Both asked before either answer is read: the server answers them in turn.
        const auto pixel =
            xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(screen.width() / 2),
                          int16_t(screen.height() / 2), 1, 1, ~0u);
        const auto geometry = xcb_get_geometry(x, window);
        xcb_get_image_reply_t *image = xcb_get_image_reply(x, pixel, nullptr);
        xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(x, geometry, nullptr);
        const bool full = size && size->width == screen.width() && size->height == screen.height();
        const bool black = image && xcb_get_image_data_length(image) >= 2 &&
                           (xcb_get_image_data(image)[0] | xcb_get_image_data(image)[1]) == 0;
        std::free(image);
        std::free(size);
        if (!full)
            continue;
        QVERIFY2(!black, "the window's centre was black when it mapped");
        return;
    }
    QFAIL(qPrintable("no saver window mapped: " + saver.standardError()));
}

int main(int argc, char *argv[])
{
    return execOnPrivateDisplay<FirstFrameTest>(QSize(640, 480), argc, argv);
}

#include "tst_firstframe.moc"
