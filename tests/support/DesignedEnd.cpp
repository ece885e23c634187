/*
 * Brings a run of the executable to the end its mode is meant to have and reports the outcome as
 * text, where an empty string means success. driveToDesignedEnd hands the run to drive, which
 * waits until the X server shows the expected window, presses a key or destroys the host, and lets
 * endedWith judge the exit. The two ends without a window go through endedAloneWithOneLine, which
 * watches for windows and for the exit together. Whatever problem comes back gets the run's error
 * output attached on its way out.
 */
#include "DesignedEnd.h"

#include "HostWindow.h"
#include "SkyvaneRun.h"
#include "Waits.h"
#include "XConnection.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

constexpr int usageErrorExitCode = 2;
constexpr int noWindowExitCode = 1;

QString endedWith(SkyvaneRun &run, int expectedExitCode)
{
    if (!run.waitForExit(exitTimeoutMs))
        return QStringLiteral("still running %1 s after its end event").arg(exitTimeoutMs / 1000);
    if (run.exitCode() != expectedExitCode)
        return QStringLiteral("exit code %1 instead of %2 (-1: a crash)")
            .arg(run.exitCode())
            .arg(expectedExitCode);
    return QString();
}

QString withErrors(const QString &problem, SkyvaneRun &run)
{
    // Success stays an empty string and does not cost the extra second of waiting below.
    if (problem.isEmpty())
        return problem;
    // Output is read only while waiting: a run that still goes on has its say here.
    run.waitForExit(1000);
    // At most the last 2000 bytes are quoted, where the reason for an early end usually stands;
    // shorter output is quoted whole.
    return problem + QStringLiteral("; standard error:\n") +
           QString::fromUtf8(run.standardError().right(2000));
}

// Shows nothing, however long it takes to give up, and says why in one line of its own.
QString endedAloneWithOneLine(const XConnection &x, SkyvaneRun &run, int expectedExitCode)
{
    QElapsedTimer waited;
    waited.start();
    // Each turn waits up to 100 ms for the exit and then looks for windows. Without a valid X
    // connection the look is left out and only the exit and the error output count.
    while (!run.waitForExit(100) && waited.elapsed() < exitTimeoutMs) {
        if (x.isValid() && !x.windowsOfProcess(run.pid()).isEmpty())
            return QStringLiteral("a window although the program cannot start");
    }
    // The loop ends on an exit or on the timeout; endedWith tells the two apart and checks the
    // code.
    const QString ending = endedWith(run, expectedExitCode);
    if (!ending.isEmpty())
        return ending;
    int ownLines = 0;
    // Only lines that begin with "Skyvane:" count, so messages from libraries do not disturb the
    // result. No such line is as wrong as two.
    for (const QByteArray &line : run.standardError().split('\n'))
        ownLines += line.startsWith("Skyvane:") ? 1 : 0;
    return ownLines == 1 ? QString()
                         : QStringLiteral("%1 lines of its own instead of one").arg(ownLines);
}

QString drive(DesignedEnd end, const QString &display, const XConnection &x, SkyvaneRun &run,
              HostWindow *host)
{
    switch (end) {
    case DesignedEnd::SaverKey: {
        // The key must wait for the window: pressed earlier, it would reach nobody and the run
        // would go on.
        if (x.waitForWindows(run.pid(), 1, windowTimeoutMs).isEmpty())
            return QStringLiteral("no saver window");
        if (!xdotool(display, {QStringLiteral("key"), QStringLiteral("a")}))
            return QStringLiteral("xdotool could not press a key");
        return endedWith(run, 0);
    }
    case DesignedEnd::SettingsEscape: {
        const QVector<xcb_window_t> windows = x.waitForWindows(run.pid(), 1, windowTimeoutMs);
        if (windows.isEmpty())
            return QStringLiteral("no settings dialog");
        // A saver window would also end with 0 on a key press, so the exit code alone could not
        // show that the wrong mode had started.
        if (x.title(windows.first()) != QLatin1String("Settings"))
            return QStringLiteral("a window titled \"%1\" instead of the settings dialog")
                .arg(x.title(windows.first()));
        // What the user must be able to read, whatever the clouds do.
        if (!x.waitForDrawn(windows.first(), windowTimeoutMs))
            return QStringLiteral("the settings dialog shows nothing");
        // With no window manager to do it, the keyboard is handed to the dialog here.
        if (!xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                               QString::number(windows.first())}) ||
            !xdotool(display, {QStringLiteral("key"), QStringLiteral("Escape")}))
            return QStringLiteral("xdotool could not press Escape in the dialog");
        return endedWith(run, 0);
    }
    case DesignedEnd::PreviewHostGone: {
        if (!host)
            return QStringLiteral("no host window given");
        // The preview must be inside the host before the host goes. Destroyed earlier, the host
        // would be missing at the start, which is a usage error with exit code 2 and not the 0
        // expected here.
        if (x.waitForChild(host->id(), windowTimeoutMs) == XCB_WINDOW_NONE)
            return QStringLiteral("no preview inside the host window");
        host->destroy();
        return endedWith(run, 0);
    }
    case DesignedEnd::UsageError:
        return endedAloneWithOneLine(x, run, usageErrorExitCode);
    case DesignedEnd::NoWindow:
        return endedAloneWithOneLine(x, run, noWindowExitCode);
    }
    // Reached only with a value outside the enumeration, as every enumerator returns above.
    return QStringLiteral("unknown end");
}

} // namespace

QString driveToDesignedEnd(DesignedEnd end, const QString &display, const XConnection &x,
                           SkyvaneRun &run, HostWindow *host)
{
    return withErrors(drive(end, display, x, run, host), run);
}
