#include "SaverChecks.h"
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

// How much a line of pixels differs from the next: the mean over its length of the
// colour channels' differences, in 255ths.
double lineDifference(const QImage &image, const QPoint &from, const QPoint &to, const QPoint &step,
                      int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        const QRgb a = image.pixel(from + i * step);
        const QRgb b = image.pixel(to + i * step);
        sum += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
    }
    return sum / (3.0 * length);
}

// Where two screens meet edge to edge: the last line of pixels of one and the first of
// the other, the step along them and their common length.
struct Seam {
    QPoint before;
    QPoint after;
    QPoint across;
    QPoint along;
    int length = 0;
};

QVector<Seam> seams(const QVector<QRect> &screens)
{
    QVector<Seam> found;
    for (const QRect &a : screens) {
        for (const QRect &b : screens) {
            const int top = qMax(a.top(), b.top());
            const int bottom = qMin(a.bottom(), b.bottom());
            if (b.left() == a.right() + 1 && bottom - top >= 1)
                found.append({QPoint(a.right(), top), QPoint(b.left(), top), QPoint(1, 0),
                              QPoint(0, 1), bottom - top + 1});
            const int left = qMax(a.left(), b.left());
            const int right = qMin(a.right(), b.right());
            if (b.top() == a.bottom() + 1 && right - left >= 1)
                found.append({QPoint(left, a.bottom()), QPoint(left, b.top()), QPoint(0, 1),
                              QPoint(1, 0), right - left + 1});
        }
    }
    return found;
}

// How much more the lines on either side of a seam differ than the picture's own
// neighbouring lines beside it: at most about 1 where the screens show one picture. A
// window that renders at a lower scale shows each rendered pixel as a few equal lines,
// so its own difference is the largest among the nearest few.
double seamRatio(const QImage &desktop, const Seam &seam)
{
    constexpr int neighbours = 6;
    const auto difference = [&](const QPoint &from, const QPoint &to) {
        return lineDifference(desktop, from, to, seam.along, seam.length);
    };
    const double acrossSeam = difference(seam.before, seam.after);
    double own = 1.0; // a level of rounding on flat stretches of sky is no seam
    for (int i = 0; i < neighbours; ++i) {
        own = qMax(own,
                   difference(seam.before - (i + 1) * seam.across, seam.before - i * seam.across));
        own =
            qMax(own, difference(seam.after + i * seam.across, seam.after + (i + 1) * seam.across));
    }
    return acrossSeam / own;
}

// Each window draws on its own tick, and the clouds move on: a grab may take one window
// a turn of frames after its neighbour. A few grabs show how the seams look.
constexpr int grabs = 12;

struct SeamFigures {
    // The smoothest grab, where both windows showed the same moment, and the median one.
    double best = 0.0;
    double median = 0.0;
};

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Each seam's ratio (see seamRatio) over a few grabs.
QVector<SeamFigures> seamFigures(XConnection &x, const QVector<QRect> &screens)
{
    const QVector<Seam> found = seams(screens);
    QVector<QVector<double>> ratios(found.size());
    for (int grab = 0; grab < grabs; ++grab) {
        const QImage desktop = x.grab(x.root());
        for (int i = 0; i < found.size(); ++i)
            ratios[i].append(seamRatio(desktop, found.at(i)));
        QTest::qWait(100);
    }
    QVector<SeamFigures> figures;
    for (const QVector<double> &seamRatios : ratios) {
        figures.append(
            {*std::min_element(seamRatios.begin(), seamRatios.end()), median(seamRatios)});
        qInfo("seam: %.2f (median %.2f) times the picture's own neighbouring lines",
              figures.last().best, figures.last().median);
    }
    return figures;
}

// How far apart two screens of one size look: the median over a few grabs of the mean
// difference of their pixels, in 255ths.
double screensApart(XConnection &x, const QRect &first, const QRect &second)
{
    QVector<double> differences;
    for (int grab = 0; grab < grabs; ++grab) {
        const QImage desktop = x.grab(x.root());
        double sum = 0.0;
        for (int row = 0; row < first.height(); ++row)
            sum += lineDifference(desktop, first.topLeft() + QPoint(0, row),
                                  second.topLeft() + QPoint(0, row), QPoint(1, 0), first.width());
        differences.append(sum / first.height());
        QTest::qWait(100);
    }
    const double difference = median(differences);
    qInfo("screens: %.2f levels apart", difference);
    return difference;
}

// The screens show one picture: every seam is as smooth as the picture beside it.
void verifySeamsSmooth(XConnection &x, const QVector<QRect> &screens)
{
    const QVector<SeamFigures> figures = seamFigures(x, screens);
    QVERIFY(!figures.isEmpty());
    // Windows one turn apart on a loaded machine come to about 1.5; parts that repeat
    // their edge over a few lines stayed at 2.5 and above in every grab.
    for (const SeamFigures &seam : figures)
        QVERIFY2(seam.best <= 2.0, qPrintable(QString::number(seam.best)));
    // Two screens of one size show two parts of the picture, not one flight twice (which
    // comes to a few levels at most).
    if (screens.size() == 2 && screens.at(0).size() == screens.at(1).size()) {
        const double difference = screensApart(x, screens.at(0), screens.at(1));
        QVERIFY2(difference > 15.0, qPrintable(QString::number(difference)));
    }
}

// Each screen shows its own flight, as without the option: two screens of one size
// show the same picture, their clocks started together.
void verifyOwnFlights(XConnection &x, const QVector<QRect> &screens)
{
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(0).size(), screens.at(1).size());
    seamFigures(x, screens);
    const double difference = screensApart(x, screens.at(0), screens.at(1));
    QVERIFY2(difference <= 8.0, qPrintable(QString::number(difference)));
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

    const QStringList spanRun{"/s", "--span"};
    const QStringList plainRun{"/s"};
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
    QVERIFY(x.setKeyRepeat(false));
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

    SkyvaneRun saver(server.display(), arguments,
                     withChanges(QProcessEnvironment::systemEnvironment(),
                                 {QStringLiteral("XDG_CONFIG_HOME=") + config.path()}));
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, screens, &windows);
    if (QTest::currentTestFailed())
        return;
    for (const QStringList &step : changes)
        QVERIFY2(xrandr(server.display(), step), qPrintable(step.join(QLatin1Char(' '))));
    if (!changes.isEmpty()) {
        screens = x.monitors();
        verifySaverWindows(x, saver, screens, &windows);
        if (QTest::currentTestFailed())
            return;
        // A new window starts from a probe frame and finds its scale in the next few.
        QTest::qWait(settleMs);
    }

    if (spanned)
        verifySeamsSmooth(x, screens);
    else
        verifyOwnFlights(x, screens);
    if (QTest::currentTestFailed())
        return;

    // Input ends it as always.
    QVERIFY(xdotool(server.display(), moveTo(screens.last().center()) + QStringList{"key", "a"}));
    verifyEndsWithSuccess(saver);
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

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")}, environment);
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, screens, &windows);
    if (QTest::currentTestFailed())
        return;
    const QVector<Seam> found = seams(screens);
    QCOMPARE(found.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(seamRatio(x.grab(x.root()), found.first()) <= 1.5, windowTimeoutMs);
    QVERIFY(xdotool(server.display(), {"key", "a"}));
    verifyEndsWithSuccess(saver);
}

QTEST_GUILESS_MAIN(SpanScreensTest)
#include "tst_spanscreens.moc"
