/*
 * Starts an Xorg of the test's own that must show exactly two monitors, and starts the saver on
 * it. The constructor settles the state for good: either both monitors are kept, sorted, or error
 * says why not and none are kept. The static checks answer from such a trial start, and startSaver
 * relies on the same state through VERIFY_TWO_SCREENS.
 */
#include "TwoScreenXorg.h"

#include "SaverChecks.h"

#include <QStandardPaths>
#include <QtTest>
#include <algorithm>

namespace {

QStringList arguments(const QTemporaryDir &logDirectory)
{
    return {QStringLiteral("-config"),
            QStringLiteral(SKYVANE_SOURCE_DIR "/tests/fixtures/xorg-two-screens.conf"),
            QStringLiteral("-logfile"), logDirectory.filePath(QStringLiteral("Xorg.log")),
            QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // Leave the machine's virtual terminals alone.
            QStringLiteral("-sharevts"), QStringLiteral("-novtswitch")};
}

} // namespace

TwoScreenXorg::TwoScreenXorg() : server(QStringLiteral("Xorg"), arguments(logDirectory))
{
    if (!server.isReady()) {
        error = QStringLiteral("no two-screen server: ") + server.errorString();
        return;
    }
    QVector<QRect> monitors = server.x().monitors();
    if (monitors.size() != 2) {
        error = QStringLiteral("the dummy server shows %1 monitors, not 2").arg(monitors.size());
        return;
    }
    std::sort(monitors.begin(), monitors.end(), byPosition);
    // initialScreens stays empty until this line, so isReady() is false after both returns above.
    initialScreens = monitors;
}

QString TwoScreenXorg::unavailableReason()
{
    // Starts a whole server and ends it with this statement, so each call costs a start.
    return TwoScreenXorg().errorString();
}

QString TwoScreenXorg::outputChangesUnavailable()
{
    const QString unavailable = unavailableReason();
    if (!unavailable.isEmpty())
        return unavailable;
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        return QStringLiteral("xrandr is not installed (Debian package x11-xserver-utils)");
    return QString();
}

std::unique_ptr<SkyvaneRun> TwoScreenXorg::startSaver(QVector<xcb_window_t> *windows,
                                                      const QStringList &arguments,
                                                      const QProcessEnvironment &environment) const
{
    std::unique_ptr<SkyvaneRun> saver;
    // The checks return from this lambda, as QVERIFY returns from a function of no value.
    [&] {
        VERIFY_TWO_SCREENS(*this);
        QVERIFY(x().setKeyRepeat(false));
        saver = std::make_unique<SkyvaneRun>(display(), arguments, environment);
        verifySaverWindows(x(), *saver, x().monitors(), windows);
    }();
    // A failed check leaves only the lambda; the failed state tells of it here, and resetting
    // gives the caller null instead of a saver whose windows were not verified.
    if (QTest::currentTestFailed())
        saver.reset();
    return saver;
}
