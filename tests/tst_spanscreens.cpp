#include "SaverChecks.h"
#include "SeamChecks.h"
#include "SkyvaneRun.h"
#include "TwoScreenXorg.h"
#include "XConnection.h"

#include <QtTest>
#include <algorithm>

namespace {

using Steps = QVector<QStringList>;

// Where a layout's outputs are put before the saver starts, or while it runs.
const QStringList thirdOutputMode{"--addmode", "DUMMY2", "64x36"};
const QStringList largerMode{"--newmode", "80x45", "12.0", "80", "84", "88",
                             "96",        "45",    "46",   "47", "50"};

bool xrandr(const QString &display, const QStringList &arguments)
{
    return runXTool(display, QStringLiteral("xrandr"), arguments) &&
           // The dummy driver sees an output switched on only once the outputs are probed
           // again, as display settings tools do after a change.
           runXTool(display, QStringLiteral("xrandr"), {QStringLiteral("--query")});
}

} // namespace

// One flight across all screens, on Xorg with the dummy driver and its outputs placed by
// xrandr: every seam between screens is as smooth as the picture itself with the option
// on, and a jump between separate flights with it off; the option comes from the stored
// setting or from --span for one run, and input still ends the saver.
class SpanScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void seamsFollowOption_data();
    void seamsFollowOption();
    void dialogChoicePersistsToSaver();

private:
    QTemporaryDir configHome{QCoreApplication::applicationDirPath() +
                             QStringLiteral("/spanscreens-XXXXXX")};
};

void SpanScreensTest::initTestCase()
{
    // Decided once: a machine that can run the server must pass every case on it.
    const QString unavailable = TwoScreenXorg::outputChangesUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QVERIFY(configHome.isValid());
}

void SpanScreensTest::seamsFollowOption_data()
{
    // xrandr steps before the saver starts and while it runs; the stored setting and the
    // saver's arguments; whether the screens are to show one picture.
    QTest::addColumn<Steps>("layout");
    QTest::addColumn<Steps>("changes");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("spanned");

    // At a quarter of the pace: windows that draw a few frames apart, as on a loaded
    // machine, then show nearer moments of the flight.
    const QStringList spanRun{"/s", "--span", "--speed", "0.25"};
    const QStringList plainRun{"/s", "--speed", "0.25"};
    const Steps sideBySide;
    const Steps oneBelow{{"--output", "DUMMY1", "--pos", "0x36"}};
    const Steps threeScreens{thirdOutputMode,
                             {"--output", "DUMMY2", "--mode", "64x36", "--pos", "0x36"}};
    const Steps differentSizes{largerMode,
                               {"--addmode", "DUMMY1", "80x45"},
                               {"--output", "DUMMY1", "--mode", "80x45", "--pos", "64x0"}};
    QTest::newRow("side by side, --span") << sideBySide << Steps() << "" << spanRun << true;
    QTest::newRow("one below, --span") << oneBelow << Steps() << "" << spanRun << true;
    QTest::newRow("three screens, --span") << threeScreens << Steps() << "" << spanRun << true;
    QTest::newRow("different sizes, --span") << differentSizes << Steps() << "" << spanRun << true;
    QTest::newRow("moved below while running") << sideBySide << oneBelow << "" << spanRun << true;
    QTest::newRow("third switched on while running")
        << sideBySide << threeScreens << "" << spanRun << true;
    QTest::newRow("stored on") << sideBySide << Steps() << "true" << plainRun << true;
    QTest::newRow("stored off, --span") << sideBySide << Steps() << "false" << spanRun << true;
    QTest::newRow("stored off") << sideBySide << Steps() << "false" << plainRun << false;
    QTest::newRow("nothing stored") << oneBelow << Steps() << "" << plainRun << false;
}

void SpanScreensTest::seamsFollowOption()
{
    QFETCH(Steps, layout);
    QFETCH(Steps, changes);
    QFETCH(QString, stored);
    QFETCH(QStringList, arguments);
    QFETCH(bool, spanned);

    const TwoScreenXorg server;
    VERIFY_TWO_SCREENS(server);
    XConnection &x = server.x();
    for (const QStringList &step : layout)
        QVERIFY2(xrandr(server.display(), step), qPrintable(step.join(QLatin1Char(' '))));
    QVector<QRect> screens = x.monitors();

    // The settings as the dialog stores them, in a place of this run's own.
    QTemporaryDir config(configHome.filePath(QStringLiteral("config-XXXXXX")));
    const QString settingsPath = config.filePath(QStringLiteral("Skyvane/Skyvane.conf"));
    QByteArray settings;
    if (!stored.isEmpty()) {
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Skyvane")));
        settings = "[General]\nspanScreens=" + stored.toLatin1() + "\n";
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size());
    }

    QVector<xcb_window_t> windows;
    const std::unique_ptr<SkyvaneRun> saver =
        server.startSaver(&windows, arguments,
                          withChanges(QProcessEnvironment::systemEnvironment(),
                                      {QStringLiteral("XDG_CONFIG_HOME=") + config.path()}));
    if (!saver)
        return;
    for (const QStringList &step : changes)
        QVERIFY2(xrandr(server.display(), step), qPrintable(step.join(QLatin1Char(' '))));
    if (!changes.isEmpty()) {
        screens = x.monitors();
        verifySaverWindows(x, *saver, screens, &windows);
        if (QTest::currentTestFailed())
            return;
        // A new window starts from a probe frame and finds its scale in the next few.
        QTest::qWait(settleMs);
    }

    if (spanned)
        verifySeamsSmooth([&x] { return x.grab(x.root()); }, screens);
    else
        verifyOwnFlights([&x] { return x.grab(x.root()); }, screens);
    if (QTest::currentTestFailed())
        return;

    // Input ends it as always.
    QVERIFY(xdotool(server.display(), moveTo(screens.last().center()) + QStringList{"key", "a"}));
    verifyEndsWithSuccess(*saver);
    // --span is for one run: what was stored stays as it was, and nothing is stored anew.
    QFile file(settingsPath);
    if (stored.isEmpty())
        QVERIFY(!file.exists());
    else
        QVERIFY(file.open(QIODevice::ReadOnly) && file.readAll() == settings);
}

void SpanScreensTest::dialogChoicePersistsToSaver()
{
    const TwoScreenXorg server;
    VERIFY_TWO_SCREENS(server);
    const QVector<QRect> screens = server.screens();
    XConnection &x = server.x();
    QVERIFY(x.setKeyRepeat(false));
    QTemporaryDir config(configHome.filePath(QStringLiteral("config-XXXXXX")));
    const QProcessEnvironment environment =
        withChanges(QProcessEnvironment::systemEnvironment(),
                    {QStringLiteral("XDG_CONFIG_HOME=") + config.path()});

    // The check box has the focus when the dialog opens: Space ticks it, Return is OK.
    {
        SkyvaneRun dialog(server.display(), {}, environment);
        const QVector<xcb_window_t> shown = x.waitForWindows(dialog.pid(), 1, windowTimeoutMs);
        QCOMPARE(shown.size(), 1);
        QVERIFY(x.waitForDrawn(shown.first(), windowTimeoutMs));
        QVERIFY(xdotool(server.display(), moveTo(x.geometry(shown.first()).center())));
        QVERIFY(x.ping(shown.first(), windowTimeoutMs));
        QVERIFY(xdotool(server.display(), {"key", "space"}));
        QVERIFY(xdotool(server.display(), {"key", "Return"}));
        verifyEndsWithSuccess(dialog);
    }
    QSettings stored(config.filePath(QStringLiteral("Skyvane/Skyvane.conf")), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("spanScreens")).toString(), QStringLiteral("true"));

    QVector<xcb_window_t> windows;
    const std::unique_ptr<SkyvaneRun> saver =
        server.startSaver(&windows, {QStringLiteral("/s")}, environment);
    if (!saver)
        return;
    const QVector<Seam> found = seams(screens);
    QCOMPARE(found.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(seamRatio(x.grab(x.root()), found.first()) <= 1.5, windowTimeoutMs);
    QVERIFY(xdotool(server.display(), {"key", "a"}));
    verifyEndsWithSuccess(*saver);
}

QTEST_GUILESS_MAIN(SpanScreensTest)
#include "tst_spanscreens.moc"
