#include "FrameReports.h"
#include "SeamChecks.h"
#include "SkyvaneRun.h"
#include "Waits.h"
#include "WaylandSession.h"

#include <QtTest>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <numeric>

Q_DECLARE_METATYPE(WaylandSession::Compositor)
Q_DECLARE_METATYPE(QVector<WaylandSession::OutputPlace>)

// Skyvane in Wayland sessions, on real compositors without a GPU: sway and KDE Plasma's KWin,
// whose layer shells take the saver's windows over everything on every output, and weston and
// GNOME Shell, which have none.
// No X display is set in any of them: the saver runs without one.
class WaylandTest : public QObject {
    Q_OBJECT

private slots:
    void saverCoversEveryOutputAndEnds_data();
    void saverCoversEveryOutputAndEnds();
    void inputBeforeWindowsShow_data();
    void inputBeforeWindowsShow();
    void saverEndsOnPointer_data();
    void saverEndsOnPointer();
    void saverFollowsOutputs();
    void outputsRearranged_data();
    void outputsRearranged();
    void outputSwitchedOff_data();
    void outputSwitchedOff();
    void spanShowsOnePicture();
    void hiddenOutputDrawsNothing();
    void idleDaemonStartsSaver();
    void fullScreenWithoutLayerShell();
    void settingsFindTheCompositor_data();
    void settingsFindTheCompositor();
    void unreachableCompositorSaysOneLine();
    void previewNeedsAnXDisplay_data();
    void previewNeedsAnXDisplay();
};

namespace {

const QVector<QSize> twoOutputs{QSize(160, 90), QSize(120, 90)};

// Starts a compositor, or skips where this machine cannot run it.
#define START_SESSION_OF(session, compositor, outputs)                                             \
    const QString unavailable = WaylandSession::unavailable(compositor);                           \
    if (!unavailable.isEmpty())                                                                    \
        QSKIP(qPrintable(unavailable));                                                            \
    WaylandSession session(compositor, outputs);                                                   \
    QVERIFY2(session.isRunning(), qPrintable(session.errorString()))
#define START_SESSION(session, compositor, outputs)                                                \
    START_SESSION_OF(session, WaylandSession::Compositor::compositor, outputs)

// Until check holds, for at most timeoutMs by the clock. QTRY_* counts only its pauses
// between checks, and a check that asks a compositor over D-Bus for its picture takes far
// longer than a pause on a loaded machine: a failing one would wait many times its timeout.
bool holdsWithin(const std::function<bool()> &check, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!check()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}
#define VERIFY_WITHIN(check, timeoutMs)                                                            \
    QVERIFY2(holdsWithin([&] { return bool(check); }, timeoutMs), #check)
#define COMPARE_WITHIN(actual, expected, timeoutMs)                                                \
    QVERIFY2(holdsWithin([&] { return (actual) == (expected); }, timeoutMs),                       \
             #actual " == " #expected)

// Whether the clouds cover area of the desktop: a picture with light and shade, not the
// compositor's plain background, and nothing of the red window under them.
bool cloudsCover(const QImage &desktop, const QRect &area)
{
    if (desktop.isNull() || !desktop.rect().contains(area))
        return false;
    int red = 0;
    double sum = 0.0;
    double squares = 0.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = desktop.pixel(x, y);
            if (qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60)
                ++red;
            sum += qGray(pixel);
            squares += qGray(pixel) * qGray(pixel);
        }
    }
    const double pixels = area.width() * area.height();
    const double mean = sum / pixels;
    const double deviation = std::sqrt(std::max(0.0, squares / pixels - mean * mean));
    return red == 0 && mean > 20.0 && deviation > 4.0;
}

bool everyOutputCovered(const WaylandSession &session)
{
    const QImage desktop = session.grab();
    const QList<QRect> outputs = session.outputs().values();
    // The picture starts at the layout's top left, where no output may lie any more.
    const QRect layout = std::accumulate(outputs.begin(), outputs.end(), QRect(), std::bit_or<>());
    return !outputs.isEmpty() &&
           std::all_of(outputs.begin(), outputs.end(), [&](const QRect &output) {
               return cloudsCover(desktop, output.translated(-layout.topLeft()));
           });
}

// A red window of another program full screen on the first output, with the focus.
struct RedWindow {
    explicit RedWindow(const WaylandSession &session)
    {
        process.setProcessEnvironment(session.clientEnvironment());
        process.start(QStringLiteral(FULLSCREEN_WINDOW), QStringList());
    }
    ~RedWindow()
    {
        process.kill();
        process.waitForFinished(exitTimeoutMs);
    }
    QProcess process;
};

bool redShows(const WaylandSession &session)
{
    const QImage desktop = session.grab();
    const QRect first = session.outputs().value(session.firstOutput());
    return !desktop.isNull() && !first.isEmpty() &&
           desktop.pixel(first.center()) == qRgb(255, 0, 0);
}

// The saver started over the red window, once it covers every output; the test has failed
// where it does not.
struct SaverOverRedWindow {
    explicit SaverOverRedWindow(const WaylandSession &session) : red(session)
    {
        VERIFY_WITHIN(redShows(session), windowTimeoutMs);
        saver = std::make_unique<SkyvaneRun>(QString(), QStringList{QStringLiteral("/s")},
                                             session.clientEnvironment());
        VERIFY_WITHIN(everyOutputCovered(session), windowTimeoutMs);
    }
    const RedWindow red;
    std::unique_ptr<SkyvaneRun> saver;
};

// The diagnostic executable's saver in the session, reporting its frames every half second.
std::unique_ptr<SkyvaneRun> countingSaver(const WaylandSession &session)
{
    QProcessEnvironment environment = session.clientEnvironment();
    environment.insert(QStringLiteral("SKYVANE_REPORT_INTERVAL_MS"), QStringLiteral("500"));
    return std::make_unique<SkyvaneRun>(QString(), QStringList{QStringLiteral("/s")}, environment,
                                        QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE));
}

// The clouds move: more than the still, which is drawn once or twice, in a report.
bool drawsClouds(SkyvaneRun &run)
{
    const QVector<int> frames = framesPerReport(run);
    return !frames.isEmpty() && frames.last() > 3;
}

// What a run of the diagnostic executable said on standard error besides its frame reports.
QByteArray linesBesideReports(SkyvaneRun &run)
{
    QByteArray lines;
    for (const QByteArray &line : run.standardError().split('\n')) {
        if (!line.isEmpty() && !line.startsWith("Skyvane diagnostics:"))
            lines += line + '\n';
    }
    return lines;
}

// What the saver says where the compositor has no layer shell.
const QByteArray noLayerShellLine("Skyvane: this compositor offers no layer shell: the saver shows "
                                  "in full-screen windows, and other full-screen windows may show "
                                  "above them\n");

// What the saver says on standard error in a session of compositor, and nothing more: one
// line where the compositor offers no layer shell.
QByteArray noticeIn(WaylandSession::Compositor compositor)
{
    return compositor == WaylandSession::Compositor::GnomeShell ||
                   compositor == WaylandSession::Compositor::Mutter
               ? noLayerShellLine
               : QByteArray();
}

void verifyEndsWithSuccess(SkyvaneRun &run)
{
    QVERIFY2(run.waitForExit(exitTimeoutMs), "the saver did not end");
    QVERIFY2(run.exitCode() == 0, run.standardError().constData());
}

} // namespace

void WaylandTest::saverCoversEveryOutputAndEnds_data()
{
    QTest::addColumn<WaylandSession::Compositor>("compositor");
    QTest::addColumn<QString>("end");
    QTest::newRow("key") << WaylandSession::Compositor::Sway << QStringLiteral("key");
    QTest::newRow("SIGTERM") << WaylandSession::Compositor::Sway << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << WaylandSession::Compositor::Sway << QStringLiteral("SIGINT");
    QTest::newRow("GNOME Shell, key")
        << WaylandSession::Compositor::GnomeShell << QStringLiteral("key");
    QTest::newRow("KWin, key") << WaylandSession::Compositor::KWin << QStringLiteral("key");
}

// Over a full-screen window that has the focus, the saver covers every output and takes
// the keyboard, and ends with 0 as everywhere, having said no more than it must.
void WaylandTest::saverCoversEveryOutputAndEnds()
{
    QFETCH(WaylandSession::Compositor, compositor);
    QFETCH(QString, end);
    START_SESSION_OF(session, compositor, twoOutputs);
    const RedWindow red(session);
    VERIFY_WITHIN(redShows(session), windowTimeoutMs);

    SkyvaneRun saver(QString(), {QStringLiteral("/s")}, session.clientEnvironment());
    VERIFY_WITHIN(everyOutputCovered(session), windowTimeoutMs);

    if (end == QLatin1String("key"))
        QVERIFY(session.pressKey(QStringLiteral("Escape")));
    else
        ::kill(pid_t(saver.pid()), end == QLatin1String("SIGTERM") ? SIGTERM : SIGINT);
    verifyEndsWithSuccess(saver);
    QCOMPARE(saver.standardError(), noticeIn(compositor));
    // The window under it shows again.
    VERIFY_WITHIN(redShows(session), windowTimeoutMs);
}

void WaylandTest::inputBeforeWindowsShow_data()
{
    QTest::addColumn<WaylandSession::Compositor>("compositor");
    QTest::addColumn<bool>("key");
    QTest::newRow("sway, a key") << WaylandSession::Compositor::Sway << true;
    QTest::newRow("KWin, a key") << WaylandSession::Compositor::KWin << true;
    QTest::newRow("GNOME's compositor, a key") << WaylandSession::Compositor::Mutter << true;
    QTest::newRow("GNOME Shell, a key") << WaylandSession::Compositor::GnomeShell << true;
    QTest::newRow("GNOME's compositor, no input") << WaylandSession::Compositor::Mutter << false;
}

// A key while the saver starts, past its first half second (which is the key that started it)
// but before its windows show and the compositor gives them the keyboard, ends it all the same;
// without it the saver runs on once it draws.
void WaylandTest::inputBeforeWindowsShow()
{
    QFETCH(WaylandSession::Compositor, compositor);
    QFETCH(bool, key);
    START_SESSION_OF(session, compositor, (QVector<QSize>{QSize(160, 90)}));
    const std::unique_ptr<SkyvaneRun> saverRun = countingSaver(session);
    SkyvaneRun &saver = *saverRun;
    // At most the saver's own time since it started, however loaded the machine.
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (key) {
        // The key comes about 0.8 s after the saver's start (wtype waits 0.3 s itself after it
        // has made its keyboard), before its first frame, which takes seconds with the
        // processor's OpenGL.
        const int toolWaitsMs = compositor == WaylandSession::Compositor::Sway ? 300 : 0;
        QTRY_VERIFY_WITH_TIMEOUT(sinceStart.elapsed() >= 800 - toolWaitsMs, windowTimeoutMs);
        QVERIFY(session.pressKey(QStringLiteral("Escape")));
        verifyEndsWithSuccess(saver);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(drawsClouds(saver), windowTimeoutMs);
        QTest::qWait(settleMs);
        QVERIFY2(saver.isRunning(), saver.standardError().constData());
        ::kill(pid_t(saver.pid()), SIGTERM);
        verifyEndsWithSuccess(saver);
    }
    QCOMPARE(linesBesideReports(saver), noticeIn(compositor));
}

void WaylandTest::saverEndsOnPointer_data()
{
    QTest::addColumn<WaylandSession::Compositor>("compositor");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<bool>("click");
    QTest::addColumn<int>("clicked");
    const auto sway = WaylandSession::Compositor::SwayWithPointer;
    const auto kwin = WaylandSession::Compositor::KWin;
    QTest::newRow("button") << sway << 1 << true << 0;
    QTest::newRow("twelfth move") << sway << 1 << false << 0;
    // The button on either of two outputs: only one window has the keyboard.
    QTest::newRow("KWin, button on the first") << kwin << 2 << true << 0;
    QTest::newRow("KWin, button on the second") << kwin << 2 << true << 1;
    QTest::newRow("KWin, twelfth move") << kwin << 1 << false << 0;
}

// A button ends the saver at once; eleven moves do not, the twelfth does. Nothing is said.
void WaylandTest::saverEndsOnPointer()
{
    QFETCH(WaylandSession::Compositor, compositor);
    QFETCH(int, outputs);
    QFETCH(bool, click);
    QFETCH(int, clicked);
    START_SESSION_OF(session, compositor, QVector<QSize>(outputs, QSize(160, 90)));
    SkyvaneRun saver(QString(), {QStringLiteral("/s")}, session.clientEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(everyOutputCovered(session), windowTimeoutMs);

    if (click) {
        QVERIFY(session.movePointer(session.outputs().values().value(clicked).center()));
        QVERIFY(session.click());
    } else {
        for (int move = 1; move <= 11; ++move) {
            QVERIFY(session.movePointer(QPoint(10 + 10 * move, 10 + 5 * move)));
            QTest::qWait(100);
        }
        QTest::qWait(settleMs);
        QVERIFY2(saver.isRunning(), "eleven moves ended the saver");
        QVERIFY(session.movePointer(QPoint(5, 80)));
    }
    verifyEndsWithSuccess(saver);
    QCOMPARE(saver.standardError(), QByteArray());
}

// Outputs plugged in, unplugged and resized while the saver runs: each one there is
// covered, and only input ends the saver.
void WaylandTest::saverFollowsOutputs()
{
    START_SESSION(session, Sway, twoOutputs);
    SkyvaneRun saver(QString(), {QStringLiteral("/s")}, session.clientEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(everyOutputCovered(session), windowTimeoutMs);

    const QString third = session.plugOutput(QSize(100, 60));
    QTRY_COMPARE_WITH_TIMEOUT(session.outputs().size(), 3, windowTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(everyOutputCovered(session), windowTimeoutMs);

    session.unplugOutput(QStringLiteral("WL-2"));
    QTRY_COMPARE_WITH_TIMEOUT(session.outputs().size(), 2, windowTimeoutMs);
    QTest::qWait(settleMs);
    QVERIFY2(saver.isRunning(), saver.standardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(everyOutputCovered(session), windowTimeoutMs);

    QVERIFY(session.command(QStringLiteral("output WL-1 resolution 200x100")));
    QTRY_COMPARE_WITH_TIMEOUT(session.outputs().value(QStringLiteral("WL-1")).size(),
                              QSize(200, 100), windowTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(everyOutputCovered(session), windowTimeoutMs);

    QVERIFY(session.pressKey(QStringLiteral("Escape")));
    verifyEndsWithSuccess(saver);
}

void WaylandTest::outputsRearranged_data()
{
    using Place = WaylandSession::OutputPlace;
    QTest::addColumn<WaylandSession::Compositor>("compositor");
    QTest::addColumn<QVector<Place>>("places");
    const struct {
        WaylandSession::Compositor compositor;
        const char *name;
        QString first, second;
    } compositors[] = {{WaylandSession::Compositor::Sway, "sway", "WL-1", "WL-2"},
                       {WaylandSession::Compositor::KWin, "KWin", "Virtual-0", "Virtual-1"},
                       {WaylandSession::Compositor::GnomeShell, "GNOME Shell", "Meta-0", "Meta-1"}};
    for (const auto &in : compositors) {
        QTest::addRow("%s, second moved below", in.name)
            << in.compositor << QVector<Place>{{in.first, {0, 0}}, {in.second, {0, 90}}};
        QTest::addRow("%s, second rotated", in.name)
            << in.compositor << QVector<Place>{{in.first, {0, 0}}, {in.second, {160, 0}, 1}};
        QTest::addRow("%s, swapped", in.name)
            << in.compositor << QVector<Place>{{in.first, {160, 0}}, {in.second, {0, 0}}};
    }
}

// Outputs moved, rotated and swapped in the display settings while the saver runs over a
// full-screen window: every output is covered again and stays so, only a key ends the saver,
// and nothing more is said. Without the layer shell the compositor may move the saver's
// full-screen windows onto one output meanwhile.
void WaylandTest::outputsRearranged()
{
    QFETCH(WaylandSession::Compositor, compositor);
    QFETCH(QVector<WaylandSession::OutputPlace>, places);
    START_SESSION_OF(session, compositor, (QVector<QSize>{QSize(160, 90), QSize(160, 90)}));
    const SaverOverRedWindow run(session);
    if (QTest::currentTestFailed())
        return;
    SkyvaneRun &saver = *run.saver;
    const QMap<QString, QRect> before = session.outputs();

    QVERIFY(session.arrangeOutputs(places));
    const auto arranged = [&session, &places, &before] {
        const QMap<QString, QRect> now = session.outputs();
        return now != before &&
               std::all_of(places.begin(), places.end(), [&now](const auto &place) {
                   return now.value(place.name).topLeft() == place.position;
               });
    };
    VERIFY_WITHIN(arranged(), windowTimeoutMs);
    VERIFY_WITHIN(everyOutputCovered(session), windowTimeoutMs);
    // And not only for a moment, before the compositor moved the windows.
    QTest::qWait(settleMs);
    QVERIFY2(saver.isRunning(), saver.standardError().constData());
    QVERIFY(everyOutputCovered(session));

    QVERIFY(session.pressKey(QStringLiteral("Escape")));
    verifyEndsWithSuccess(saver);
    QCOMPARE(saver.standardError(), noticeIn(compositor));
}

void WaylandTest::outputSwitchedOff_data()
{
    QTest::addColumn<WaylandSession::Compositor>("compositor");
    QTest::addColumn<QString>("output");
    // Each output in turn: one of them has the keyboard; an empty name, one plugged in
    // while the saver runs, whose new surface takes the keyboard.
    QTest::newRow("sway, first unplugged") << WaylandSession::Compositor::Sway << "WL-1";
    QTest::newRow("sway, second unplugged") << WaylandSession::Compositor::Sway << "WL-2";
    QTest::newRow("sway, newest unplugged") << WaylandSession::Compositor::Sway << QString();
    QTest::newRow("GNOME Shell, first switched off")
        << WaylandSession::Compositor::GnomeShell << "Meta-0";
    QTest::newRow("GNOME Shell, second switched off")
        << WaylandSession::Compositor::GnomeShell << "Meta-1";
    // KWin: switched off in the display settings.
    QTest::newRow("KWin, first switched off") << WaylandSession::Compositor::KWin << "Virtual-0";
    QTest::newRow("KWin, second switched off") << WaylandSession::Compositor::KWin << "Virtual-1";
}

// An output that goes, unplugged or switched off, ends nothing: the saver covers the one
// left above a full-screen window, a key there still ends it, and nothing is said.
void WaylandTest::outputSwitchedOff()
{
    QFETCH(WaylandSession::Compositor, compositor);
    QFETCH(QString, output);
    START_SESSION_OF(session, compositor, (QVector<QSize>{QSize(160, 90), QSize(160, 90)}));
    const SaverOverRedWindow run(session);
    if (QTest::currentTestFailed())
        return;
    SkyvaneRun &saver = *run.saver;
    if (output.isEmpty()) {
        output = session.plugOutput(QSize(100, 60));
        COMPARE_WITHIN(session.outputs().size(), 3, windowTimeoutMs);
        VERIFY_WITHIN(everyOutputCovered(session), windowTimeoutMs);
    }
    const int left = session.outputs().size() - 1;

    session.unplugOutput(output);
    COMPARE_WITHIN(session.outputs().size(), left, windowTimeoutMs);
    QTest::qWait(settleMs);
    QVERIFY2(saver.isRunning(), saver.standardError().constData());
    VERIFY_WITHIN(everyOutputCovered(session), windowTimeoutMs);

    QVERIFY(session.pressKey(QStringLiteral("Escape")));
    verifyEndsWithSuccess(saver);
    QCOMPARE(saver.standardError(), noticeIn(compositor));
}

// With --span, two outputs of one size side by side show two parts of one picture.
void WaylandTest::spanShowsOnePicture()
{
    START_SESSION(session, Sway, (QVector<QSize>{QSize(160, 90), QSize(160, 90)}));
    SkyvaneRun saver(QString(), {QStringLiteral("/s"), QStringLiteral("--span")},
                     session.clientEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(everyOutputCovered(session), windowTimeoutMs);
    const QVector<QRect> outputs = session.outputs().values().toVector();
    verifySeamsSmooth([&session] { return session.grab(); }, outputs);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(session.pressKey(QStringLiteral("Escape")));
    verifyEndsWithSuccess(saver);
}

// An output that shows nothing (its window hidden in the outer compositor) asks for no
// frames: the view draws none until it shows again. The diagnostic executable counts them.
void WaylandTest::hiddenOutputDrawsNothing()
{
    START_SESSION(session, Sway, (QVector<QSize>{QSize(160, 90)}));
    const std::unique_ptr<SkyvaneRun> saverRun = countingSaver(session);
    SkyvaneRun &saver = *saverRun;
    QTRY_VERIFY_WITH_TIMEOUT(drawsClouds(saver), windowTimeoutMs);

    session.hideOutput(QStringLiteral("WL-1"), true);
    // The first report may still hold the frames drawn before it was hidden.
    framesInNextFullReport(saver, windowTimeoutMs);
    QCOMPARE(framesInNextFullReport(saver, windowTimeoutMs), 0);
    QCOMPARE(framesInNextFullReport(saver, windowTimeoutMs), 0);

    session.hideOutput(QStringLiteral("WL-1"), false);
    QVERIFY(framesInNextFullReport(saver, windowTimeoutMs) > 0);
    QVERIFY(session.pressKey(QStringLiteral("Escape")));
    verifyEndsWithSuccess(saver);
}

// swayidle starts the saver as the README's line for sway has it, and a key ends it.
void WaylandTest::idleDaemonStartsSaver()
{
    if (QStandardPaths::findExecutable(QStringLiteral("swayidle")).isEmpty())
        QSKIP("swayidle is not installed (Debian package swayidle)");
    START_SESSION(session, Sway, twoOutputs);
    QTemporaryDir directory(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/idle-XXXXXX"));
    QVERIFY(directory.isValid());
    // A copy of its own: the daemon's runs are no children of the test, and only they may
    // be ended when the test is.
    const QString skyvane = copySkyvane(directory.path());
    QVERIFY(!skyvane.isEmpty());
    const QString exitFile = directory.filePath(QStringLiteral("exit"));
    // Once only: the daemon would start it again at the next idle second.
    const QString saverCommand =
        QStringLiteral("[ -e '%1' ] || { '%2' /s; echo $? > '%1'; }").arg(exitFile, skyvane);
    QProcess daemon;
    daemon.setProcessEnvironment(session.clientEnvironment());
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral("swayidle"),
                 {QStringLiteral("timeout"), QStringLiteral("1"), saverCommand});
    const auto endDaemon = qScopeGuard([&daemon, &skyvane] {
        daemon.terminate();
        daemon.waitForFinished(exitTimeoutMs);
        for (const qint64 pid : processesRunning(skyvane))
            ::kill(pid_t(pid), SIGKILL);
    });
    QTRY_VERIFY_WITH_TIMEOUT(everyOutputCovered(session), windowTimeoutMs);
    QVERIFY(session.pressKey(QStringLiteral("Escape")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exitFile) && QFileInfo(exitFile).size() > 0,
                             exitTimeoutMs);
    QFile exit(exitFile);
    QVERIFY(exit.open(QIODevice::ReadOnly));
    QCOMPARE(exit.readAll().trimmed(), QByteArray("0"));
}

// weston offers no layer shell: full-screen windows that draw, one line that says what
// that means, and the end as everywhere.
void WaylandTest::fullScreenWithoutLayerShell()
{
    START_SESSION(session, Weston, (QVector<QSize>{QSize(160, 90)}));
    const std::unique_ptr<SkyvaneRun> saverRun = countingSaver(session);
    SkyvaneRun &saver = *saverRun;
    QTRY_VERIFY_WITH_TIMEOUT(drawsClouds(saver), windowTimeoutMs);
    QCOMPARE(linesBesideReports(saver), noLayerShellLine);
    ::kill(pid_t(saver.pid()), SIGTERM);
    verifyEndsWithSuccess(saver);
}

void WaylandTest::settingsFindTheCompositor_data()
{
    QTest::addColumn<WaylandSession::Compositor>("compositor");
    QTest::addColumn<bool>("named");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("WAYLAND_DISPLAY") << WaylandSession::Compositor::Weston << true << QStringList();
    QTest::newRow("wayland-0 unnamed")
        << WaylandSession::Compositor::Weston << false << QStringList();
    // The toolkit's own options are its own, not the saver's switch, also where the saver
    // would lay its windows over everything.
    QTest::newRow("-style fusion, layer shell")
        << WaylandSession::Compositor::Sway << true << QStringList{"-style", "fusion"};
}

// A session that names neither an X display nor its own type has the settings dialog in
// the compositor, as the saver finds it: named, or at the default place; as an ordinary
// window, which sway manages among its others.
void WaylandTest::settingsFindTheCompositor()
{
    QFETCH(WaylandSession::Compositor, compositor);
    QFETCH(bool, named);
    QFETCH(QStringList, arguments);
    START_SESSION_OF(session, compositor, (QVector<QSize>{QSize(160, 90)}));
    QProcessEnvironment environment = session.clientEnvironment();
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    if (!named) {
        const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        QVERIFY(QFile::link(environment.value(QStringLiteral("WAYLAND_DISPLAY")),
                            runtime + QStringLiteral("/wayland-0")));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    SkyvaneRun settings(QString(), arguments, environment);
    // One that finds no display ends within moments.
    QVERIFY2(!settings.waitForExit(3 * settleMs), settings.standardError().constData());
    if (compositor == WaylandSession::Compositor::Sway)
        QTRY_VERIFY_WITH_TIMEOUT(session.windows().contains(QStringLiteral("Skyvane")),
                                 windowTimeoutMs);
    ::kill(pid_t(settings.pid()), SIGTERM);
    verifyEndsWithSuccess(settings);
    QCOMPARE(settings.standardError(), QByteArray());
}

// A compositor named where no runtime directory says where its socket lies, with no X
// display either: one line of the program's own, before the library would say its own.
void WaylandTest::unreachableCompositorSaysOneLine()
{
    const QProcessEnvironment environment =
        withChanges(environmentWithoutDaemon(),
                    {"DISPLAY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY=wayland-1"});
    SkyvaneRun saver(QString(), {QStringLiteral("/s")}, environment);
    QVERIFY(saver.waitForExit(exitTimeoutMs));
    QCOMPARE(saver.exitCode(), 1);
    QCOMPARE(saver.standardError(),
             QByteArray("Skyvane: cannot show any window: the Wayland compositor wayland-1 cannot "
                        "be reached (XDG_RUNTIME_DIR is not set)\n"));
}

void WaylandTest::previewNeedsAnXDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("/p") << QStringList{"/p", "4194305"};
    QTest::newRow("--window-id") << QStringList{"--window-id", "0x400001"};
    QTest::newRow("--root") << QStringList{"--root"};
}

// A preview lives in an X window: in a Wayland session without X it ends at once with 2.
void WaylandTest::previewNeedsAnXDisplay()
{
    QFETCH(QStringList, arguments);
    START_SESSION(session, Sway, (QVector<QSize>{QSize(160, 90)}));
    SkyvaneRun preview(QString(), arguments, session.clientEnvironment());
    QVERIFY(preview.waitForExit(exitTimeoutMs));
    QCOMPARE(preview.exitCode(), 2);
    QCOMPARE(preview.standardError(),
             QByteArray("Skyvane: the preview lives in a window of an X display, and no X display "
                        "is set (DISPLAY)\n"));
}

QTEST_GUILESS_MAIN(WaylandTest)
#include "tst_wayland.moc"
