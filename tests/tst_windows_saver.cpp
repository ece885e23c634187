#include "SaverChecks.h"
#include "SkyvaneRun.h"
#include "WineDisplay.h"
#include "XConnection.h"

#include <QtTest>
#include <memory>

// The real Skyvane.scr of the Windows build (scripts/windows) under wine64 on an X server
// of the test's own: a real Win32 program, its OpenGL through wine to Mesa. Wine has no
// window manager here, so a key reaches a wine window only while the pointer is over it;
// each case puts the pointer there first.
class WindowsSaverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void saverShowsCloudsAndEndsOnKey();
    void endsOnKeyAsItMaps_data();
    void endsOnKeyAsItMaps();
    void saverEndsWhenClosed_data();
    void saverEndsWhenClosed();
    void saverEndsOnTwelfthMove();
    void saverEndsWhenItLosesTheForeground();
    void previewFillsItsHostAndEndsWithIt();
    void previewRefusesBadHandle_data();
    void previewRefusesBadHandle();
    void settingsDialogEnds_data();
    void settingsDialogEnds();
    void aboutOpensFromSettings();
    void settingsKeptInRegistry();
    void oldOpenGLEndsAsDesigned_data();
    void oldOpenGLEndsAsDesigned();
    void brokenShadersWriteTheLog();
    void logFallsBackWhereItCannotBeOpened();
    void previewDrawsClouds();

private:
    std::unique_ptr<SkyvaneRun> start(const QStringList &arguments,
                                      const QStringList &settings = {},
                                      const QString &program = QString());
    enum class Shown { Mapped, FullScreen, Drawn };
    // The window a program shows, once it is mapped, covers the screen, or is drawn (shows
    // anything but black); none if it shows none in time.
    xcb_window_t waitForWindow(qint64 pid, Shown shown = Shown::Drawn);
    void pressKey(xcb_window_t window, const QString &key);
    QByteArray log() const;

    QTemporaryDir work;
    QString scr;
    QString brokenShaders;
    QString previewHost;
    QString windowReport;
    QString takeForeground;
    std::unique_ptr<WineDisplay> wine;
    std::unique_ptr<XConnection> x;
};

namespace {

const QString windowsBuild = QStringLiteral(SKYVANE_WINDOWS_BUILD);
const QRect screen(0, 0, 400, 300);
// Wine starts a program in a second or two; the first frame of the clouds on software GL
// takes a few more.
constexpr int wineTimeoutMs = 60000;
constexpr int previewErrorExitCode = 2;

const QByteArray unusableLine = "Skyvane: the clouds need OpenGL 2.0 with shader programs, but "
                                "this system offers OpenGL \"1.5";

bool copyInto(const QString &file, const QString &directory, const QString &name)
{
    const QString copy = QDir(directory).filePath(name);
    QFile::remove(copy);
    return QFile::copy(file, copy);
}

// Many colours, neither black nor white: clouds and sky, not an empty or a blank window.
QString cloudsProblem(const QImage &image)
{
    if (image.isNull())
        return QStringLiteral("no image");
    QSet<QRgb> colours;
    qint64 brightness = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            colours.insert(pixel & 0xf8f8f8);
            brightness += qGray(pixel);
        }
    }
    const qint64 mean = brightness / (qint64(image.width()) * image.height());
    if (colours.size() < 50 || mean < 20 || mean > 235)
        return QStringLiteral("%1 colours, mean grey %2").arg(colours.size()).arg(mean);
    return QString();
}

} // namespace

void WindowsSaverTest::initTestCase()
{
    if (!WinePrefix::unavailableReason().isEmpty())
        QSKIP(qPrintable(WinePrefix::unavailableReason()));
    for (const char *name :
         {"Skyvane.scr", "tests/helpers/windows/preview_host.exe",
          "tests/helpers/windows/window_report.exe", "tests/helpers/windows/take_foreground.exe",
          "tests/helpers/windows/brokenshaders/Skyvane.exe"}) {
        if (!QFileInfo::exists(windowsBuild + '/' + name))
            QSKIP(qPrintable(windowsBuild + '/' + name +
                             " is not built: scripts/windows builds it (and the static Qt it "
                             "needs, once, in about 40 minutes)"));
    }
    QVERIFY(work.isValid());
    // Copies of their own, so that their log files land in this test's directory.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("broken")));
    QVERIFY(copyInto(windowsBuild + "/Skyvane.scr", work.path(), QStringLiteral("Skyvane.scr")));
    QVERIFY(copyInto(windowsBuild + "/tests/helpers/windows/brokenshaders/Skyvane.exe",
                     work.filePath(QStringLiteral("broken")), QStringLiteral("Skyvane.exe")));
    scr = work.filePath(QStringLiteral("Skyvane.scr"));
    brokenShaders = work.filePath(QStringLiteral("broken/Skyvane.exe"));
    previewHost = windowsBuild + "/tests/helpers/windows/preview_host.exe";
    windowReport = windowsBuild + "/tests/helpers/windows/window_report.exe";
    takeForeground = windowsBuild + "/tests/helpers/windows/take_foreground.exe";

    wine = std::make_unique<WineDisplay>(screen.size());
    VERIFY_WINE_DISPLAY(*wine);
    x = std::make_unique<XConnection>(wine->display());
    QVERIFY(x->isValid());
}

void WindowsSaverTest::init()
{
    QFile::remove(work.filePath(QStringLiteral("Skyvane.log")));
    // Off every window that a case opens, until the case moves it there.
    QVERIFY(xdotool(wine->display(), moveTo(screen.bottomRight())));
}

std::unique_ptr<SkyvaneRun> WindowsSaverTest::start(const QStringList &arguments,
                                                    const QStringList &settings,
                                                    const QString &program)
{
    QProcessEnvironment environment = wine->prefix().environment(wine->display());
    for (const QString &setting : settings)
        environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
    return std::make_unique<SkyvaneRun>(wine->display(),
                                        QStringList{program.isEmpty() ? scr : program} + arguments,
                                        environment, WinePrefix::loader());
}

xcb_window_t WindowsSaverTest::waitForWindow(qint64 pid, Shown shown)
{
    // Wine gives a program tiny helper windows of its own too: the one wanted is the largest.
    // Looked for often: a window that has just mapped is what some cases are after.
    QElapsedTimer waited;
    waited.start();
    xcb_window_t largest = XCB_WINDOW_NONE;
    while (waited.elapsed() < wineTimeoutMs) {
        int largestArea = 16;
        for (xcb_window_t window : x->windowsOfProcess(pid)) {
            const QRect geometry = x->geometry(window);
            if (geometry.width() * geometry.height() > largestArea) {
                largestArea = geometry.width() * geometry.height();
                largest = window;
            }
        }
        if (largest != XCB_WINDOW_NONE &&
            (shown != Shown::FullScreen || x->geometry(largest) == screen))
            break;
        largest = XCB_WINDOW_NONE;
        QTest::qWait(5);
    }
    if (largest == XCB_WINDOW_NONE ||
        (shown == Shown::Drawn && !x->waitForDrawn(largest, wineTimeoutMs)))
        return XCB_WINDOW_NONE;
    return largest;
}

void WindowsSaverTest::pressKey(xcb_window_t window, const QString &key)
{
    QVERIFY(xdotool(wine->display(), moveTo(x->geometry(window).center())));
    QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), key}));
}

QByteArray WindowsSaverTest::log() const
{
    QFile file(work.filePath(QStringLiteral("Skyvane.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WindowsSaverTest::saverShowsCloudsAndEndsOnKey()
{
    // The pointer waits where the window will be: moving it there would count as a move.
    QVERIFY(xdotool(wine->display(), moveTo(QPoint(200, 150))));
    const auto saver = start({QStringLiteral("/s")});
    const xcb_window_t window = waitForWindow(saver->pid());
    QVERIFY2(window != XCB_WINDOW_NONE, saver->standardError().constData());
    QCOMPARE(x->geometry(window), screen);
    // As Windows sees it: one borderless window over the whole screen, above every window
    // that is not itself always on top, as the system's own savers are.
    // Wine's own helper windows, if any show, are small: the saver's is the one over the screen.
    QByteArray report;
    QCOMPARE(wine->run({windowReport, QStringLiteral("Skyvane.scr")}, wineTimeoutMs, &report), 0);
    const QRegularExpression line(
        QStringLiteral("^window style=0x(\\w+) exstyle=0x(\\w+) rect=0,0,400,300$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch shown = line.match(QString::fromLatin1(report));
    QVERIFY2(shown.hasMatch(), report.constData());
    const quint32 popUp = 0x80000000, caption = 0x00C00000, topmost = 0x8;
    const quint32 style = shown.captured(1).toUInt(nullptr, 16);
    QVERIFY2((style & popUp) && !(style & caption), report.constData());
    QVERIFY2(shown.captured(2).toUInt(nullptr, 16) & topmost, report.constData());
    // One move, which the saver tolerates, gives the program its cue to set the pointer.
    QVERIFY(xdotool(wine->display(), moveTo(QPoint(201, 151))));
    QTRY_VERIFY_WITH_TIMEOUT(x->cursorIsBlank(), wineTimeoutMs);
    // The clouds, once the frames coming in are no longer the first ones.
    QTRY_VERIFY2_WITH_TIMEOUT(cloudsProblem(x->grab(window)).isEmpty(),
                              qPrintable(cloudsProblem(x->grab(window))), wineTimeoutMs);

    QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(*saver);
    QVERIFY2(log().isEmpty(), log().constData());
    // It read its settings, which creates nothing: the prefix has never stored any.
    QByteArray output;
    QVERIFY2(wine->run({QStringLiteral("reg"), QStringLiteral("query"),
                        QStringLiteral("HKCU\\Software\\Skyvane")},
                       wineTimeoutMs, &output) != 0,
             output.constData());
}

void WindowsSaverTest::endsOnKeyAsItMaps_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");
    QTest::newRow("saver") << QStringList{QStringLiteral("/s")} << QStringLiteral("a");
    QTest::newRow("settings") << QStringList{QStringLiteral("/c:1234")} << QStringLiteral("Escape");
}

void WindowsSaverTest::endsOnKeyAsItMaps()
{
    // A user who presses a key the moment the saver appears must not have to press again.
    // The program is still being built then, on a thread of its own inside the driver,
    // which the end must not wait for nor tear down under it: three times each, as a
    // process that died on its way out did so only now and then.
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(xdotool(wine->display(), moveTo(screen.center())));
        const auto run = start(arguments);
        const xcb_window_t window = waitForWindow(run->pid(), Shown::Mapped);
        QVERIFY2(window != XCB_WINDOW_NONE, run->standardError().constData());
        const QRect mappedAt = x->geometry(window);
        if (!mappedAt.contains(screen.center()))
            QVERIFY(xdotool(wine->display(), moveTo(mappedAt.center())));
        QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), key}));
        QVERIFY2(run->waitForExit(exitTimeoutMs),
                 qPrintable(QStringLiteral("round %1: a key pressed as its window mapped (at "
                                           "%2x%3+%4+%5) left it running")
                                .arg(round)
                                .arg(mappedAt.width())
                                .arg(mappedAt.height())
                                .arg(mappedAt.x())
                                .arg(mappedAt.y())));
        QVERIFY2(run->exitCode() == 0,
                 qPrintable(QStringLiteral("round %1: exit code %2, signal %3")
                                .arg(round)
                                .arg(run->exitCode())
                                .arg(run->endSignal())));
    }
}

void WindowsSaverTest::saverEndsWhenClosed_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::newRow("clouds") << QStringList();
    // The still picture that stands in where OpenGL cannot draw the clouds.
    QTest::newRow("still picture") << QStringList{QStringLiteral("MESA_GL_VERSION_OVERRIDE=1.5")};
}

void WindowsSaverTest::saverEndsWhenClosed()
{
    // What Task Manager's "End task" does, and taskkill without /f: WM_CLOSE to each of the
    // program's windows. The saver must end, not live on without a window.
    QFETCH(QStringList, settings);
    const auto saver = start({QStringLiteral("/s")}, settings);
    QVERIFY(waitForWindow(saver->pid(), Shown::FullScreen) != XCB_WINDOW_NONE);
    QByteArray output;
    wine->run({QStringLiteral("taskkill"), QStringLiteral("/im"), QStringLiteral("Skyvane.scr")},
              wineTimeoutMs, &output);
    QVERIFY2(saver->waitForExit(exitTimeoutMs),
             qPrintable("still running after taskkill, which said: " + output));
    QCOMPARE(saver->exitCode(), 0);
}

void WindowsSaverTest::saverEndsOnTwelfthMove()
{
    QVERIFY(xdotool(wine->display(), moveTo(offTheWalk(screen))));
    const auto saver = start({QStringLiteral("/s")});
    const xcb_window_t window = waitForWindow(saver->pid());
    QVERIFY(window != XCB_WINDOW_NONE);
    // Windows hands a program one move message for all moves since it last looked: each
    // move waits until wine has answered a ping, which it does while taking in input.
    const QVector<QPoint> points = diagonalWalk(screen, 12);
    movePointer(wine->display(), *x, *saver, window, points.mid(0, 11));
    QVERIFY2(!saver->waitForExit(settleMs), "eleven moves ended the saver");
    QVERIFY(xdotool(wine->display(), moveTo(points.at(11))));
    verifyEndsWithSuccess(*saver);
}

// Another window taking the foreground, as the system's own saver framework sees it: the
// saver ends rather than run on unseen under it.
void WindowsSaverTest::saverEndsWhenItLosesTheForeground()
{
    const auto saver = start({QStringLiteral("/s")});
    QVERIFY(waitForWindow(saver->pid()) != XCB_WINDOW_NONE);
    QByteArray output;
    QCOMPARE(wine->run({takeForeground}, wineTimeoutMs, &output), 0);
    verifyEndsWithSuccess(*saver);
}

void WindowsSaverTest::previewFillsItsHostAndEndsWithIt()
{
    // The host program checks its child as the settings page would see it, destroys
    // itself, then starts the preview again for the handle that is now stale.
    QByteArray output;
    const int code = wine->run({previewHost, scr}, 2 * wineTimeoutMs, &output);
    QVERIFY2(code == 0, output.constData());
    QVERIFY2(output.count("ok: ") == 10, output.constData());
}

void WindowsSaverTest::previewRefusesBadHandle_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no handle") << QStringList{QStringLiteral("/p")};
    QTest::newRow("not a number") << QStringList{QStringLiteral("/p"), QStringLiteral("host")};
    QTest::newRow("no such window") << QStringList{QStringLiteral("/p"), QStringLiteral("12345")};
}

void WindowsSaverTest::previewRefusesBadHandle()
{
    QFETCH(QStringList, arguments);
    const auto preview = start(arguments);
    QVERIFY(preview->waitForExit(wineTimeoutMs));
    QCOMPARE(preview->exitCode(), previewErrorExitCode);
    const QByteArray errors = preview->standardError().replace("\r", "").trimmed();
    QVERIFY2(errors.startsWith("Skyvane: ") && !errors.contains('\n'), errors.constData());
}

void WindowsSaverTest::settingsDialogEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");
    QTest::newRow("no argument, Escape") << QStringList() << QStringLiteral("Escape");
    // Enter presses the default button, OK.
    QTest::newRow("/c, Enter") << QStringList{QStringLiteral("/c")} << QStringLiteral("Return");
    QTest::newRow("/c:1234, Escape")
        << QStringList{QStringLiteral("/c:1234")} << QStringLiteral("Escape");
}

void WindowsSaverTest::settingsDialogEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    const auto settings = start(arguments);
    const xcb_window_t dialog = waitForWindow(settings->pid());
    QVERIFY(dialog != XCB_WINDOW_NONE);
    QCOMPARE(x->title(dialog), QStringLiteral("Settings"));
    pressKey(dialog, key);
    QElapsedTimer sinceKey;
    sinceKey.start();
    verifyEndsWithSuccess(*settings);
    // As fast as the saver ends. Wine itself, were it not told that no window manager runs
    // here, would add 2 s to the end of any window with a title bar.
    QVERIFY2(sinceKey.elapsed() < 2000,
             qPrintable(QStringLiteral("ended %1 ms after the key").arg(sinceKey.elapsed())));
}

void WindowsSaverTest::settingsKeptInRegistry()
{
    const QString key = QStringLiteral("HKCU\\Software\\Skyvane\\Skyvane");
    const auto stored = [&](const QString &name) {
        QByteArray output;
        wine->run({QStringLiteral("reg"), QStringLiteral("query"), key, QStringLiteral("/v"), name},
                  wineTimeoutMs, &output);
        // "    NAME    REG_TYPE    VALUE"
        const QRegularExpression line(QStringLiteral("^\\s*%1\\s+(REG_\\w+)\\s+(.*)$").arg(name),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch found = line.match(QString::fromUtf8(output));
        return found.captured(1) + ' ' + found.captured(2).trimmed();
    };
    // Written as a user or an administrator would write them by hand: all as text.
    for (const auto &[name, value] : {std::pair{"speed", "2"}, std::pair{"framesPerSecond", "20"},
                                      std::pair{"slowerOnBattery", "false"}})
        QVERIFY(wine->prefix().setRegistryValue(wine->display(), key, QLatin1String(name),
                                                QLatin1String(value), wineTimeoutMs) == 0);
    // Each dialog opens with the check box in the focus and every control as the registry
    // has it: Space turns the check box over and Return is OK, which stores them all.
    for (const QString &span : {QStringLiteral("true"), QStringLiteral("false")}) {
        const auto settings = start({QStringLiteral("/c")});
        const xcb_window_t dialog = waitForWindow(settings->pid());
        QVERIFY(dialog != XCB_WINDOW_NONE);
        pressKey(dialog, QStringLiteral("space"));
        QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), QStringLiteral("Return")}));
        verifyEndsWithSuccess(*settings);
        QCOMPARE(stored(QStringLiteral("spanScreens")), "REG_SZ " + span);
        QCOMPARE(stored(QStringLiteral("speed")), QStringLiteral("REG_SZ 2"));
        QCOMPARE(stored(QStringLiteral("framesPerSecond")), QStringLiteral("REG_DWORD 0x14"));
        QCOMPARE(stored(QStringLiteral("slowerOnBattery")), QStringLiteral("REG_SZ false"));
    }

    // The saver reads the choice and runs as ever with it (wine shows it one screen).
    QVERIFY(wine->prefix().setRegistryValue(wine->display(), key, QStringLiteral("spanScreens"),
                                            QStringLiteral("true"), wineTimeoutMs) == 0);
    QVERIFY(xdotool(wine->display(), moveTo(QPoint(200, 150))));
    const auto saver = start({QStringLiteral("/s")});
    const xcb_window_t window = waitForWindow(saver->pid());
    QVERIFY2(window != XCB_WINDOW_NONE, saver->standardError().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(cloudsProblem(x->grab(window)).isEmpty(),
                              qPrintable(cloudsProblem(x->grab(window))), wineTimeoutMs);
    QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(*saver);
}

void WindowsSaverTest::aboutOpensFromSettings()
{
    const auto settings = start({});
    const xcb_window_t dialog = waitForWindow(settings->pid());
    QVERIFY(dialog != XCB_WINDOW_NONE);
    // The keyboard's way to the button, as the dialog's focus chain runs from the check box:
    // the tune's label and then its link, OK, About.
    pressKey(dialog, QStringLiteral("Tab"));
    for (int tab = 1; tab < 4; ++tab)
        QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), QStringLiteral("space")}));
    xcb_window_t about = XCB_WINDOW_NONE;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (xcb_window_t window : x->windowsOfProcess(settings->pid())) {
                if (x->title(window) == QLatin1String("About"))
                    about = window;
            }
            return about != XCB_WINDOW_NONE;
        }(),
        wineTimeoutMs);
    QVERIFY(x->waitForDrawn(about, wineTimeoutMs));
    pressKey(about, QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(!x->windowsOfProcess(settings->pid()).contains(about), wineTimeoutMs);
    pressKey(dialog, QStringLiteral("Escape"));
    verifyEndsWithSuccess(*settings);
}

void WindowsSaverTest::oldOpenGLEndsAsDesigned_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("saver") << QStringList{QStringLiteral("/s")};
    QTest::newRow("settings") << QStringList{QStringLiteral("/c")};
    QTest::newRow("preview") << QStringList{QStringLiteral("/p")};
}

void WindowsSaverTest::oldOpenGLEndsAsDesigned()
{
    // Windows' own renderer offers OpenGL 1.1, and its drivers give no functions they lack,
    // where Mesa gives stubs: a toolkit that drew through OpenGL here would crash.
    QFETCH(QStringList, arguments);
    const QStringList oldOpenGL{QStringLiteral("MESA_GL_VERSION_OVERRIDE=1.5")};
    if (arguments.first() == QLatin1String("/p")) {
        QProcessEnvironment environment = wine->prefix().environment(wine->display());
        environment.insert(QStringLiteral("MESA_GL_VERSION_OVERRIDE"), QStringLiteral("1.5"));
        QProcess host;
        host.setProcessEnvironment(environment);
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(WinePrefix::loader(), {previewHost, scr});
        QVERIFY(host.waitForFinished(2 * wineTimeoutMs));
        const QByteArray output = host.readAll();
        QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0,
                 output.constData());
    } else {
        const auto run = start(arguments, oldOpenGL);
        // The saver's window counts once it covers the screen, whatever it shows there; the
        // settings dialog once it is drawn.
        const xcb_window_t window =
            waitForWindow(run->pid(), arguments.first() == QLatin1String("/s") ? Shown::FullScreen
                                                                               : Shown::Drawn);
        if (window == XCB_WINDOW_NONE) {
            QFAIL(qPrintable(
                run->waitForExit(1000)
                    ? QStringLiteral("no window; exit code %1 (-1: a crash)").arg(run->exitCode())
                    : QStringLiteral("no window, and still running")));
        }
        pressKey(window, arguments.first() == QLatin1String("/s") ? QStringLiteral("a")
                                                                  : QStringLiteral("Escape"));
        verifyEndsWithSuccess(*run);
    }
    QVERIFY2(log().startsWith(unusableLine), log().constData());
    QCOMPARE(log().count('\n'), 1);
}

void WindowsSaverTest::logFallsBackWhereItCannotBeOpened()
{
    // A folder the user may write to, with an earlier log in it that is read-only: asked,
    // the folder says it is writable; only opening the log tells it cannot be replaced.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("readonly")));
    const QString folder = work.filePath(QStringLiteral("readonly"));
    QVERIFY(copyInto(scr, folder, QStringLiteral("Skyvane.scr")));
    const QString besideLog = folder + QStringLiteral("/Skyvane.log");
    const QByteArray earlierLog = "an earlier log\n";
    QFile::remove(besideLog);
    QFile earlier(besideLog);
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(earlierLog) == earlierLog.size());
    earlier.close();
    QVERIFY(earlier.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QVERIFY(xdotool(wine->display(), moveTo(screen.center())));
    const auto saver =
        start({QStringLiteral("/s")}, {QStringLiteral("MESA_GL_VERSION_OVERRIDE=1.5")},
              folder + QStringLiteral("/Skyvane.scr"));
    QVERIFY(waitForWindow(saver->pid(), Shown::FullScreen) != XCB_WINDOW_NONE);
    QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(*saver);

    // The user's application data: %APPDATA%\Skyvane\Skyvane.log.
    QString dataLog;
    QDirIterator logs(wine->prefix().driveC() + QStringLiteral("/users"),
                      {QStringLiteral("Skyvane.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        const QString found = logs.next();
        if (found.endsWith(QLatin1String("/AppData/Roaming/Skyvane/Skyvane.log")))
            dataLog = found;
    }
    QVERIFY2(!dataLog.isEmpty(), saver->standardError().constData());
    QFile fallback(dataLog);
    QVERIFY(fallback.open(QIODevice::ReadOnly));
    QVERIFY2(fallback.readAll().startsWith(unusableLine), saver->standardError().constData());
    fallback.close();
    QVERIFY(fallback.remove());
    QFile kept(besideLog);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), earlierLog);
}

void WindowsSaverTest::brokenShadersWriteTheLog()
{
    const QString brokenLog = work.filePath(QStringLiteral("broken/Skyvane.log"));
    QFile::remove(brokenLog);
    QVERIFY(xdotool(wine->display(), moveTo(QPoint(200, 150))));
    const auto saver = start({QStringLiteral("/s")}, {}, brokenShaders);
    // White where the program did not build: drawn, and over the whole screen.
    const xcb_window_t window = waitForWindow(saver->pid(), Shown::FullScreen);
    QVERIFY2(window != XCB_WINDOW_NONE, saver->standardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(brokenLog).size() > 0, wineTimeoutMs);
    QVERIFY(xdotool(wine->display(), {QStringLiteral("key"), QStringLiteral("a")}));
    verifyEndsWithSuccess(*saver);
}

void WindowsSaverTest::previewDrawsClouds()
{
    // The host stays on screen for a few seconds with the preview inside it.
    QProcess host;
    host.setProcessEnvironment(wine->prefix().environment(wine->display()));
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(WinePrefix::loader(), {previewHost, scr, QStringLiteral("8000")});
    QVERIFY(host.waitForStarted());
    const xcb_window_t hostWindow = waitForWindow(host.processId());
    QVERIFY(hostWindow != XCB_WINDOW_NONE);
    // Wine keeps another process's child window out of the host's X window altogether: the
    // one thing it cannot show, and the only reason to skip.
    const bool childShown = x->waitForChild(hostWindow, wineTimeoutMs) != XCB_WINDOW_NONE;
    if (childShown)
        QTRY_VERIFY2_WITH_TIMEOUT(cloudsProblem(x->grab(hostWindow)).isEmpty(),
                                  qPrintable(cloudsProblem(x->grab(hostWindow))), wineTimeoutMs);
    // A host that has ended already is not waited for: waitForFinished would say false.
    QVERIFY(host.state() == QProcess::NotRunning || host.waitForFinished(2 * wineTimeoutMs));
    QVERIFY2(host.exitCode() == 0, host.readAll().constData());
    if (!childShown)
        QSKIP("wine shows no frames of an OpenGL child window inside another process's window "
              "(the host shows no X window inside it): the preview's pixels can only be "
              "checked on Windows");
}

QTEST_MAIN(WindowsSaverTest)
#include "tst_windows_saver.moc"
