#include "HostWindow.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"
#include "Waits.h"

#include <QXmlStreamReader>
#include <QtTest>
#include <csignal>

// The preview as hosts run it: the real executable on a private X server, embedded into
// a window that the test creates as another program would, with real input.
class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void embedsAndEndsWithHost_data();
    void embedsAndEndsWithHost();
    void hostGoneInFirstMomentsEndsQuietly();
    void ignoresInputAndFollowsHostSize();
    void fillsRootWindowAndQuitsOnSignal_data();
    void fillsRootWindowAndQuitsOnSignal();
    void badHandleEndsWithMessage_data();
    void badHandleEndsWithMessage();
};

namespace {

const QSize screenSize(160, 90);
// Small, so that a frame of the software renderer takes little of the time measured.
const QRect hostGeometry(20, 10, 48, 27);
// A host window that is gone is noticed at the next 25 ms tick, once the frame being drawn
// is done; with the process's own end that takes a few hundred ms on a busy machine with
// software rendering, and up to about 2 s while other GL tests run beside it. Far above
// that the preview did not notice at all.
constexpr int hostGoneExitBoundMs = 5000;

// Lines that tell of an X protocol error on any of the program's connections.
bool reportsXError(const QByteArray &errors)
{
    return errors.contains("XCB error") || errors.contains("X Error") ||
           errors.contains("BadWindow");
}

// Every command line that XScreenSaver's settings can make from Skyvane's config file, as
// its controls set them: the slider at its ends and its default, each menu entry, each box
// ticked and cleared. The name says which control made it.
QList<std::pair<QString, QStringList>> xscreensaverCommandLines()
{
    QFile file(QStringLiteral(SKYVANE_SOURCE_DIR "/res/skyvane.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QStringList>> lines;
    QStringList command;
    const auto add = [&](const QString &name, const QString &arguments) {
        lines.append({name, command + arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts)});
    };
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString id = attributes.value(QLatin1String("id")).toString();
        if (xml.name() == QLatin1String("command")) {
            command = attributes.value(QLatin1String("arg")).toString().split(QLatin1Char(' '));
        } else if (xml.name() == QLatin1String("number")) {
            const QString argument = attributes.value(QLatin1String("arg")).toString();
            for (const char *end : {"low", "high", "default"})
                add(id + QLatin1Char(' ') + QLatin1String(end),
                    QString(argument).replace(QLatin1Char('%'),
                                              attributes.value(QLatin1String(end)).toString()));
        } else if (xml.name() == QLatin1String("option") ||
                   xml.name() == QLatin1String("boolean")) {
            add(id, attributes.value(QLatin1String("arg-set")).toString());
            if (xml.name() == QLatin1String("boolean"))
                add(id + QStringLiteral(" cleared"),
                    attributes.value(QLatin1String("arg-unset")).toString());
        }
    }
    return xml.hasError() ? QList<std::pair<QString, QStringList>>() : lines;
}

} // namespace

void PreviewTest::embedsAndEndsWithHost_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("screensaverWindow");

    QTest::newRow("/p decimal") << QStringList{"/p", "HOST"} << QString();
    QTest::newRow("/P hexadecimal, extra argument")
        << QStringList{"/P", "HOSTHEX", "extra"} << QString();
    QTest::newRow("-window-id hexadecimal") << QStringList{"-window-id", "HOSTHEX"} << QString();
    QTest::newRow("--window-id decimal") << QStringList{"--window-id", "HOST"} << QString();
    QTest::newRow("--root, hexadecimal XSCREENSAVER_WINDOW")
        << QStringList{"--root"} << QStringLiteral("HOSTHEX");
    QTest::newRow("-root, decimal XSCREENSAVER_WINDOW")
        << QStringList{"-root"} << QStringLiteral("HOST");
    const QList<std::pair<QString, QStringList>> fromConfig = xscreensaverCommandLines();
    QVERIFY2(fromConfig.size() >= 8, "res/skyvane.xml cannot be read, or lost its controls");
    for (const auto &[control, arguments] : fromConfig)
        QTest::addRow("XScreenSaver's settings, %s: %s", qPrintable(control),
                      qPrintable(arguments.join(QLatin1Char(' '))))
            << arguments << QStringLiteral("HOSTHEX");
}

void PreviewTest::embedsAndEndsWithHost()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, screensaverWindow);

    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    HostWindow host(display.name(), hostGeometry);
    QVERIFY(host.isValid());

    QProcessEnvironment environment = environmentWithoutDaemon();
    if (!screensaverWindow.isEmpty())
        environment.insert(QStringLiteral("XSCREENSAVER_WINDOW"),
                           host.substituteInto({screensaverWindow}).first());
    SkyvaneRun preview(display.name(), host.substituteInto(arguments), environment);

    const xcb_window_t embedded = x.waitForChild(host.id(), windowTimeoutMs);
    QVERIFY2(embedded != XCB_WINDOW_NONE, preview.standardError().constData());
    QCOMPARE(x.parent(embedded), host.id());
    // Placed and sized only when shown, which comes a little after the embedding.
    QVERIFY2(x.waitForDrawn(embedded, windowTimeoutMs), "the preview drew nothing");
    // At the host's top-left corner and exactly as large as the host.
    QCOMPARE(x.geometry(embedded), hostGeometry);
    QVERIFY(x.windowsOfProcess(preview.pid()).isEmpty());

    host.destroy();
    QElapsedTimer sinceHostGone;
    sinceHostGone.start();
    QVERIFY(preview.waitForExit(exitTimeoutMs));
    const qint64 latencyMs = sinceHostGone.elapsed();
    qInfo("host window destroyed -> preview exited: %lld ms", latencyMs);
    QCOMPARE(preview.exitCode(), 0);
    QVERIFY2(latencyMs < hostGoneExitBoundMs, qPrintable(QString::number(latencyMs)));
    QVERIFY2(!reportsXError(preview.standardError()), preview.standardError().constData());
}

// A host that goes while the preview is still being made, between its check for the host
// and its embedding: an end as designed (0, or 2 with its one line where the host was gone
// before it looked) and no toolkit lines about the vanished window.
void PreviewTest::hostGoneInFirstMomentsEndsQuietly()
{
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    for (const int delayMs : {0, 20, 40, 60, 80, 100, 150, 200, 300}) {
        HostWindow host(display.name(), hostGeometry);
        QVERIFY(host.isValid());
        SkyvaneRun preview(display.name(), host.substituteInto({"--window-id", "HOSTHEX"}),
                           environmentWithoutDaemon());
        if (delayMs > 0)
            QTest::qSleep(delayMs);
        host.destroy();
        QVERIFY(preview.waitForExit(exitTimeoutMs));
        const QByteArray errors = preview.standardError();
        const QString context = QStringLiteral("%1 ms: exit code %2, standard error:\n%3")
                                    .arg(delayMs)
                                    .arg(preview.exitCode())
                                    .arg(QString::fromUtf8(errors));
        QVERIFY2(preview.exitCode() == 0 || preview.exitCode() == 2, qPrintable(context));
        QVERIFY2(!reportsXError(errors), qPrintable(context));
        QVERIFY2(errors.count('\n') == (preview.exitCode() == 2 ? 1 : 0), qPrintable(context));
    }
}

void PreviewTest::ignoresInputAndFollowsHostSize()
{
    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    HostWindow host(display.name(), hostGeometry);
    QVERIFY(host.isValid());

    SkyvaneRun preview(display.name(), {QStringLiteral("/p"), QString::number(host.id())},
                       environmentWithoutDaemon());
    const xcb_window_t embedded = x.waitForChild(host.id(), windowTimeoutMs);
    QVERIFY2(embedded != XCB_WINDOW_NONE, preview.standardError().constData());
    QVERIFY(x.waitForDrawn(embedded, windowTimeoutMs));

    // Clicks go to the window under the pointer, keys (no window manager gives the focus
    // away) too: the key releases that reach the preview's window show that its keys did,
    // and its answer to a ping that it has taken all of it in.
    QVERIFY(x.watchReleases(embedded));
    const QPoint centre = hostGeometry.center();
    QVERIFY(xdotool(display.name(),
                    {"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
    QCOMPARE(x.windowUnderPointer(), embedded);
    QVERIFY(xdotool(display.name(), {"click", "1"}));
    QVERIFY(xdotool(display.name(), {"click", "3"}));
    QVERIFY(xdotool(display.name(), {"key", "a", "Escape", "Return"}));
    QVERIFY2(x.waitForRelease(XCB_KEY_RELEASE, windowTimeoutMs), "no key reached the preview");
    QVERIFY2(x.ping(embedded, windowTimeoutMs), "the preview did not answer a ping");
    QVERIFY2(!preview.waitForExit(settleMs), preview.standardError().constData());

    // The preview is always exactly the host's client area, as the host grows and shrinks,
    // also where it is resized again before the preview could follow.
    const QVector<QVector<QSize>> resizes = {
        {QSize(120, 70)}, {QSize(30, 20)}, {QSize(90, 50), QSize(140, 80)}};
    for (const QVector<QSize> &sizes : resizes) {
        for (const QSize &size : sizes)
            host.resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(x.geometry(embedded), QRect(hostGeometry.topLeft(), sizes.last()),
                                  windowTimeoutMs);
    }
    QVERIFY(x.waitForDrawn(embedded, windowTimeoutMs));

    host.destroy();
    QVERIFY(preview.waitForExit(exitTimeoutMs));
    QCOMPARE(preview.exitCode(), 0);
}

void PreviewTest::fillsRootWindowAndQuitsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void PreviewTest::fillsRootWindowAndQuitsOnSignal()
{
    QFETCH(int, signalNumber);

    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();

    // Without XSCREENSAVER_WINDOW, "--root" means the root window itself.
    SkyvaneRun preview(display.name(), {QStringLiteral("--root")}, environmentWithoutDaemon());
    const QVector<xcb_window_t> windows = x.waitForWindows(preview.pid(), 1, windowTimeoutMs);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(x.parent(windows.first()), x.root());
    QCOMPARE(x.geometry(windows.first()), QRect(QPoint(0, 0), screenSize));
    QVERIFY(x.waitForDrawn(windows.first(), windowTimeoutMs));

    QCOMPARE(::kill(pid_t(preview.pid()), signalNumber), 0);
    QVERIFY(preview.waitForExit(exitTimeoutMs));
    QCOMPARE(preview.exitCode(), 0);
    QVERIFY(x.children(x.root()).indexOf(windows.first()) < 0);
}

void PreviewTest::badHandleEndsWithMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("screensaverWindow");
    QTest::addColumn<QString>("message");

    const QString noHandle = QStringLiteral("needs the handle of the window");
    const QString notHandle = QStringLiteral("which is no window handle");
    const QString noWindow = QStringLiteral("no window STALE to show the preview in");
    QTest::newRow("/p alone") << QStringList{"/p"} << QString() << noHandle;
    QTest::newRow("empty") << QStringList{"/p", ""} << QString() << noHandle;
    QTest::newRow("abc") << QStringList{"/p", "abc"} << QString() << notHandle;
    QTest::newRow("0") << QStringList{"/p", "0"} << QString() << notHandle;
    QTest::newRow("-5") << QStringList{"/p", "-5"} << QString() << notHandle;
    QTest::newRow("0x alone") << QStringList{"/p", "0x"} << QString() << notHandle;
    QTest::newRow("beyond 32 bits") << QStringList{"/p", "4294967296"} << QString() << notHandle;
    QTest::newRow("huge") << QStringList{"/p", "99999999999999999999999"} << QString() << notHandle;
    QTest::newRow("-window-id alone") << QStringList{"-window-id"} << QString() << noHandle;
    QTest::newRow("--root, XSCREENSAVER_WINDOW not a number")
        << QStringList{"--root"} << QStringLiteral("junk") << notHandle;
    QTest::newRow("stale window") << QStringList{"/p", "STALE"} << QString() << noWindow;
    QTest::newRow("--root, stale XSCREENSAVER_WINDOW")
        << QStringList{"--root"} << QStringLiteral("STALE") << noWindow;
}

void PreviewTest::badHandleEndsWithMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, screensaverWindow);
    QFETCH(QString, message);

    PrivateDisplay display(screenSize);
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    // A window that existed: its id names nothing any more, and is not handed out again
    // while the host object lives.
    HostWindow gone(display.name(), hostGeometry);
    QVERIFY(gone.isValid());
    gone.destroy();
    const QString stale = QString::number(gone.id());
    for (QString &argument : arguments)
        argument.replace(QLatin1String("STALE"), stale);
    screensaverWindow.replace(QLatin1String("STALE"), stale);
    message.replace(QLatin1String("STALE"), stale);

    QProcessEnvironment environment = environmentWithoutDaemon();
    if (!screensaverWindow.isEmpty())
        environment.insert(QStringLiteral("XSCREENSAVER_WINDOW"), screensaverWindow);
    SkyvaneRun preview(display.name(), arguments, environment);
    // A bad handle shows no window, however long the wait for the host takes.
    QElapsedTimer waited;
    waited.start();
    while (!preview.waitForExit(100) && waited.elapsed() < 15000)
        QVERIFY(x.windowsOfProcess(preview.pid()).isEmpty());
    QVERIFY2(preview.waitForExit(0), "the preview still runs 15 s after a bad handle");
    QCOMPARE(preview.exitCode(), 2);

    const QList<QByteArray> ownLines = [&] {
        QList<QByteArray> lines;
        for (const QByteArray &line : preview.standardError().split('\n'))
            if (line.startsWith("Skyvane:"))
                lines.append(line);
        return lines;
    }();
    QCOMPARE(ownLines.size(), 1);
    QVERIFY2(ownLines.first().contains(message.toUtf8()), ownLines.first().constData());
}

QTEST_GUILESS_MAIN(PreviewTest)
#include "tst_preview.moc"
