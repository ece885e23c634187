#include "PrivateDisplay.h"
#include "SaverOrPreviewRun.h"
#include "SkyvaneRun.h"
#include "Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>

// Long runs and start-and-end cycles of the diagnostic executable, each on a private X
// server, with the figures that tell whether Skyvane can run unattended for hours: frames
// keep coming, memory stays flat, the GL debug output stays silent, every process ends
// with exit code 0 soon after its end event and leaves nothing behind.
//
// skyvane_soak [--quick]: the full run takes about half an hour; --quick runs each long
// run for 15 s and a few cycles, and judges only what does not depend on the machine's
// speed (exit codes, frames, GL errors, processes left, crashes).
//
// The start loop runs the shipped executable: starts ended by SIGKILL, SIGTERM or a key at
// random moments of their first two seconds, while the toolkit, the driver's shader cache
// and the program build are all still busy, on one warm shader cache and on empty ones.
// No start may crash.

namespace {

struct Plan {
    bool quick = false;
    qint64 longRunMs = 10 * 60 * 1000;
    // Memory is compared with what the process holds once this much of a run has passed:
    // before that, caches of the toolkit, the driver and the shader compiler still fill.
    qint64 memoryBaselineMs = 60 * 1000;
    int cycles = 50;
    // Starts of the start loop for each way of ending and each kind of shader cache.
    int startsPerKind = 50;
};

constexpr qint64 exitLatencyLimitMs = 1000;
constexpr qint64 memoryGrowthLimitKiB = 1024;
const QSize saverScreen(160, 90);
const QRect previewHost(0, 0, 160, 90);
// Cycles are about starting and ending: their frames are kept cheap.
const QRect cycleHost(0, 0, 48, 27);
// The start loop's screen: a full-sized one, where the start has the most to do.
const QSize startScreen(1920, 1080);
constexpr int startEndWindowMs = 2000;

void say(const QString &line)
{
    std::printf("soak: %s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
               : QStringLiteral("unknown");
}

// Every check that failed, with what was seen.
class Verdict {
public:
    void check(bool passed, const QString &what)
    {
        ++checks;
        if (!passed) {
            failures.append(what);
            say(QStringLiteral("FAILED: ") + what);
        }
    }
    int exitCode() const
    {
        if (failures.isEmpty())
            say(QStringLiteral("all %1 checks passed").arg(checks));
        else
            say(QStringLiteral("%1 of %2 checks failed").arg(failures.size()).arg(checks));
        return failures.isEmpty() ? 0 : 1;
    }

private:
    int checks = 0;
    QStringList failures;
};

// What the diagnostic executable printed about its frames and the GL debug output.
struct Diagnostics {
    QVector<qint64> framesPerReport;
    qint64 frames = 0;
    int glErrors = 0;
    QStringList glMessages;

    explicit Diagnostics(const QByteArray &standardError)
    {
        static const QRegularExpression report(
            QStringLiteral("frames (\\d+) in total, (\\d+) in the last"));
        for (const QByteArray &line : standardError.split('\n')) {
            const QString text = QString::fromUtf8(line);
            const QRegularExpressionMatch match = report.match(text);
            if (match.hasMatch()) {
                frames = match.captured(1).toLongLong();
                framesPerReport.append(match.captured(2).toLongLong());
            } else if (text.contains(QLatin1String("GL debug output"))) {
                glMessages.append(text);
                if (text.contains(QLatin1String("ErrorType")))
                    ++glErrors;
            }
        }
    }

    // The reports between the first, which includes the start-up, and the last, which
    // comes with the quit: each of them must have seen frames.
    qint64 fewestFramesPerReport() const
    {
        if (framesPerReport.size() < 3)
            return -1;
        return *std::min_element(framesPerReport.begin() + 1, framesPerReport.end() - 1);
    }
};

struct Ending {
    bool ended = false;
    int exitCode = -1;
    qint64 latencyMs = -1;
};

// Causes the run's end event and times the process's end from just before it.
Ending endRun(SaverOrPreviewRun &run)
{
    QElapsedTimer sinceEvent;
    sinceEvent.start();
    run.causeEnd();
    Ending ending;
    ending.ended = run.run().waitForExit(exitTimeoutMs);
    ending.latencyMs = sinceEvent.elapsed();
    ending.exitCode = ending.ended ? run.run().exitCode() : -1;
    return ending;
}

SaverOrPreviewRun::Mode modeNamed(const QString &name)
{
    return name == QLatin1String("preview") ? SaverOrPreviewRun::Mode::Preview
                                            : SaverOrPreviewRun::Mode::Saver;
}

void longRun(const QString &name, const Plan &plan, const QString &executable, Verdict &verdict)
{
    const PrivateDisplay display(saverScreen);
    verdict.check(display.isReady(), name + QStringLiteral(": X server: ") + display.errorString());
    if (!display.isReady())
        return;
    const SaverOrPreviewRun::Mode mode = modeNamed(name);
    SaverOrPreviewRun run(mode, display, previewHost, executable);
    const bool drawn = run.waitForFrame();
    verdict.check(drawn, name + QStringLiteral(": no frame on the screen"));
    if (!drawn)
        return;

    QElapsedTimer running;
    running.start();
    qint64 baselineKiB = -1;
    qint64 highestKiB = -1;
    while (running.elapsed() < plan.longRunMs && run.run().isRunning()) {
        QThread::msleep(1000);
        const qint64 residentKiB = residentMemoryKiB(run.run().pid());
        if (running.elapsed() < plan.memoryBaselineMs || residentKiB < 0)
            continue;
        if (baselineKiB < 0)
            baselineKiB = residentKiB;
        highestKiB = std::max(highestKiB, residentKiB);
    }
    const qint64 seconds = running.elapsed() / 1000;
    const Ending ending = endRun(run);
    const Diagnostics diagnostics(run.run().standardError());
    const bool preview = mode == SaverOrPreviewRun::Mode::Preview;

    say(QStringLiteral("%1 %2x%3 for %4 s: %5 frames (%6 per second); fewest in a 5 s report: "
                       "%7")
            .arg(name)
            .arg(preview ? previewHost.width() : saverScreen.width())
            .arg(preview ? previewHost.height() : saverScreen.height())
            .arg(seconds)
            .arg(diagnostics.frames)
            .arg(seconds > 0 ? double(diagnostics.frames) / seconds : 0.0, 0, 'f', 1)
            .arg(diagnostics.fewestFramesPerReport()));
    say(QStringLiteral("%1: resident memory %2 KiB after %3 s, at most %4 KiB later (growth %5 "
                       "KiB)")
            .arg(name)
            .arg(baselineKiB)
            .arg(plan.memoryBaselineMs / 1000)
            .arg(highestKiB)
            .arg(highestKiB - baselineKiB));
    say(QStringLiteral("%1: GL debug output: %2 errors, %3 messages in all")
            .arg(name)
            .arg(diagnostics.glErrors)
            .arg(diagnostics.glMessages.size()));
    for (const QString &message : diagnostics.glMessages.mid(0, 10))
        say(QStringLiteral("  ") + message);
    say(QStringLiteral("%1: %2 -> exit code %3 after %4 ms")
            .arg(name, run.endEvent())
            .arg(ending.exitCode)
            .arg(ending.latencyMs));

    verdict.check(diagnostics.fewestFramesPerReport() > 0,
                  name + QStringLiteral(": a report without frames, or too few reports"));
    verdict.check(diagnostics.glErrors == 0, name + QStringLiteral(": GL errors"));
    verdict.check(ending.ended && ending.exitCode == 0,
                  name + QStringLiteral(": did not end with exit code 0"));
    verdict.check(baselineKiB > 0, name + QStringLiteral(": resident memory not measured"));
    if (!plan.quick) {
        verdict.check(highestKiB - baselineKiB < memoryGrowthLimitKiB,
                      name + QStringLiteral(": resident memory grew by 1 MiB or more"));
        verdict.check(ending.latencyMs <= exitLatencyLimitMs,
                      name + QStringLiteral(": exit more than 1 s after the end event"));
    }
}

void cycles(const QString &name, const Plan &plan, const QString &executable,
            const QString &directory, Verdict &verdict)
{
    const PrivateDisplay display(name == QLatin1String("saver") ? cycleHost.size() : saverScreen);
    verdict.check(display.isReady(),
                  name + QStringLiteral(" cycles: X server: ") + display.errorString());
    if (!display.isReady())
        return;
    QVector<qint64> latencies;
    QMap<int, int> exitCodes;
    int notDrawn = 0;
    int leftBehind = 0;
    for (int cycle = 0; cycle < plan.cycles; ++cycle) {
        SaverOrPreviewRun run(modeNamed(name), display, cycleHost, executable);
        if (!run.waitForFrame())
            ++notDrawn;
        const Ending ending = endRun(run);
        latencies.append(ending.latencyMs);
        ++exitCodes[ending.exitCode];
        if (!processesRunning(executable).isEmpty())
            ++leftBehind;
    }
    std::sort(latencies.begin(), latencies.end());
    const int coreFiles = QDir(directory).entryList({QStringLiteral("core*")}, QDir::Files).size();
    QStringList codes;
    for (auto code = exitCodes.cbegin(); code != exitCodes.cend(); ++code)
        codes.append(QStringLiteral("%1 x %2").arg(code.value()).arg(code.key()));
    say(QStringLiteral("%1 cycles: %2; exit codes: %3 (-1: crash or no end within %4 s); "
                       "end event -> exit: median %5 ms, slowest %6 ms; processes left "
                       "behind: %7; no frame shown: %8; core files: %9")
            .arg(name)
            .arg(plan.cycles)
            .arg(codes.join(QStringLiteral(", ")))
            .arg(exitTimeoutMs / 1000)
            .arg(latencies.value(latencies.size() / 2))
            .arg(latencies.value(latencies.size() - 1))
            .arg(leftBehind)
            .arg(notDrawn)
            .arg(coreFiles));

    verdict.check(exitCodes.value(0) == plan.cycles,
                  name + QStringLiteral(" cycles: an exit code other than 0"));
    verdict.check(leftBehind == 0, name + QStringLiteral(" cycles: a process left behind"));
    verdict.check(notDrawn == 0, name + QStringLiteral(" cycles: a run showed no frame"));
    verdict.check(coreFiles == 0, name + QStringLiteral(" cycles: core dumped"));
    if (!plan.quick)
        verdict.check(latencies.value(latencies.size() - 1) <= exitLatencyLimitMs,
                      name + QStringLiteral(" cycles: an exit more than 1 s after its event"));
}

enum class StartEnd { Kill, Terminate, Key };

QString nameOf(StartEnd end)
{
    switch (end) {
    case StartEnd::Kill:
        return QStringLiteral("SIGKILL");
    case StartEnd::Terminate:
        return QStringLiteral("SIGTERM");
    case StartEnd::Key:
        break;
    }
    return QStringLiteral("key");
}

// Only a crash prints these: the C library's fatal checks ("*** stack smashing detected
// ***: terminated", "free(): invalid pointer"), a failed assertion, an uncaught exception.
bool hasCrashLine(const QByteArray &errors)
{
    static const QRegularExpression crash(
        QStringLiteral("\\*\\*\\*.*\\*\\*\\*|(free|malloc|realloc|munmap_chunk)\\(\\): |"
                       "double free|Assertion .* failed|terminate called|Segmentation fault|"
                       "Aborted"));
    return crash.match(QString::fromUtf8(errors)).hasMatch();
}

int coreFileCount(const QString &directory)
{
    return QDir(directory).entryList({QStringLiteral("core*")}, QDir::Files).size();
}

// Ends the run as asked. A key that comes before the saver has a window, or within its first
// half second, is not for it (README, "Screens, input and power"): the key is pressed again
// until the saver has ended.
void endStart(SkyvaneRun &run, StartEnd end, const QString &display)
{
    if (end == StartEnd::Kill) {
        ::kill(pid_t(run.pid()), SIGKILL);
    } else if (end == StartEnd::Terminate) {
        ::kill(pid_t(run.pid()), SIGTERM);
    } else {
        QElapsedTimer pressing;
        pressing.start();
        do
            xdotool(display, {QStringLiteral("key"), QStringLiteral("a")});
        while (!run.waitForExit(settleMs) && pressing.elapsed() < exitTimeoutMs);
    }
    run.waitForExit(exitTimeoutMs);
}

// Whether the run ended as its end event ends a saver: a key and SIGTERM with exit code 0
// (SIGTERM before the program's first instruction: by the signal), SIGKILL by the signal.
bool endedAsDesigned(SkyvaneRun &run, StartEnd end)
{
    if (run.isRunning())
        return false;
    switch (end) {
    case StartEnd::Kill:
        return run.endSignal() == SIGKILL;
    case StartEnd::Terminate:
        return run.endSignal() == SIGTERM || run.exitCode() == 0;
    case StartEnd::Key:
        break;
    }
    return run.exitCode() == 0;
}

QProcessEnvironment withShaderCache(const QString &cache)
{
    return withChanges(environmentWithoutDaemon(),
                       {QStringLiteral("MESA_SHADER_CACHE_DIR=") + cache});
}

enum class StartResult { AsDesigned, Crashed, OtherEnd };

// One start on the display, ended at a random moment of its first two seconds; a start that
// did not end as designed is told with what it left on standard error.
StartResult tryStart(const QString &display, StartEnd end, const QString &cache,
                     const QString &executable, const QString &directory)
{
    const int coresBefore = coreFileCount(directory);
    const int momentMs = int(QRandomGenerator::global()->bounded(startEndWindowMs));
    QElapsedTimer sinceStart;
    sinceStart.start();
    SkyvaneRun run(
        display, {QStringLiteral("/s")},
        withChanges(environmentWithoutDaemon(), {QStringLiteral("MESA_SHADER_CACHE_DIR=") + cache}),
        executable);
    // The moment itself is what is tried: nothing to wait for but the clock.
    QThread::msleep(ulong(std::max<qint64>(0, momentMs - sinceStart.elapsed())));
    const bool endedBefore = !run.isRunning();
    endStart(run, end, display);
    const QByteArray errors = run.standardError();
    const bool crashed = (run.endSignal() != 0 && !endedAsDesigned(run, end)) ||
                         hasCrashLine(errors) || coreFileCount(directory) > coresBefore;
    if (!crashed && !endedBefore && endedAsDesigned(run, end))
        return StartResult::AsDesigned;
    say(QStringLiteral("start loop: %1%2 after %3 ms, shader cache %4: exit code %5, signal "
                       "%6%7; standard error:\n%8")
            .arg(crashed ? QStringLiteral("CRASH: ") : QString(), nameOf(end))
            .arg(momentMs)
            .arg(cache)
            .arg(run.exitCode())
            .arg(run.endSignal())
            .arg(endedBefore ? QStringLiteral(", ended before the end event") : QString())
            .arg(QString::fromUtf8(errors)));
    return crashed ? StartResult::Crashed : StartResult::OtherEnd;
}

void startLoop(const Plan &plan, const QString &executable, const QString &diagnosticExecutable,
               const QString &directory, Verdict &verdict)
{
    const PrivateDisplay display(startScreen);
    verdict.check(display.isReady(),
                  QStringLiteral("start loop: X server: ") + display.errorString());
    if (!display.isReady())
        return;
    QTemporaryDir warmCache(directory + QStringLiteral("/warm-shader-cache-XXXXXX"));
    {
        // Warmed by a start that gets as far as its first live frame, which only the
        // diagnostic executable reports.
        SkyvaneRun filling(display.name(), {QStringLiteral("/s")},
                           withShaderCache(warmCache.path()), diagnosticExecutable);
        QElapsedTimer waited;
        waited.start();
        while (!filling.standardError().contains("first live frame") &&
               waited.elapsed() < windowTimeoutMs && filling.isRunning())
            filling.waitForExit(100);
        endStart(filling, StartEnd::Terminate, display.name());
    }

    int aborts = 0;
    int otherEnds = 0;
    int leftBehind = 0;
    for (int round = 0; round < plan.startsPerKind; ++round) {
        for (const StartEnd end : {StartEnd::Kill, StartEnd::Terminate, StartEnd::Key}) {
            for (const bool warm : {true, false}) {
                QTemporaryDir emptyCache(directory + QStringLiteral("/empty-shader-cache-XXXXXX"));
                const StartResult result =
                    tryStart(display.name(), end, warm ? warmCache.path() : emptyCache.path(),
                             executable, directory);
                aborts += result == StartResult::Crashed;
                otherEnds += result == StartResult::OtherEnd;
                if (!processesRunning(executable).isEmpty())
                    ++leftBehind;
            }
        }
    }
    say(QStringLiteral("start loop: %1 starts at %2x%3, a third each ended by SIGKILL, SIGTERM "
                       "and a key at random moments of the first %4 s, half on one warm shader "
                       "cache and half on empty ones: crashes %5; other ends than designed %6; "
                       "processes left behind %7")
            .arg(plan.startsPerKind * 6)
            .arg(startScreen.width())
            .arg(startScreen.height())
            .arg(startEndWindowMs / 1000)
            .arg(aborts)
            .arg(otherEnds)
            .arg(leftBehind));
    verdict.check(aborts == 0, QStringLiteral("start loop: a start crashed"));
    verdict.check(otherEnds == 0, QStringLiteral("start loop: a start did not end as designed"));
    verdict.check(leftBehind == 0, QStringLiteral("start loop: a process left behind"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Plan plan;
    if (QCoreApplication::arguments().contains(QStringLiteral("--quick"))) {
        plan.quick = true;
        plan.longRunMs = 15 * 1000;
        plan.memoryBaselineMs = 5 * 1000;
        plan.cycles = 3;
        plan.startsPerKind = 2;
    }

    // Crashing children leave their core files here, where the cycles look for them.
    QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/skyvane-soak-XXXXXX"));
    const QString executable =
        directory.isValid()
            ? copySkyvane(directory.path(), QStringLiteral(SKYVANE_DIAGNOSTIC_EXECUTABLE))
            : QString();
    // The start loop's shipped executable, told apart from the diagnostic copy by its path.
    const QString shippedDirectory = directory.path() + QStringLiteral("/shipped");
    const QString shipped =
        QDir().mkpath(shippedDirectory) ? copySkyvane(shippedDirectory) : QString();
    if (executable.isEmpty() || shipped.isEmpty()) {
        say(QStringLiteral("could not copy %1 and %2")
                .arg(QLatin1String(SKYVANE_DIAGNOSTIC_EXECUTABLE),
                     QLatin1String(SKYVANE_EXECUTABLE)));
        return 1;
    }
    QDir::setCurrent(directory.path());
    say(QStringLiteral("%1 run of %2 (copied from %3); load average %4")
            .arg(plan.quick ? QStringLiteral("quick") : QStringLiteral("full"), executable,
                 QLatin1String(SKYVANE_DIAGNOSTIC_EXECUTABLE), loadAverage()));

    Verdict verdict;
    for (const QString name : {QStringLiteral("saver"), QStringLiteral("preview")})
        longRun(name, plan, executable, verdict);
    for (const QString name : {QStringLiteral("preview"), QStringLiteral("saver")})
        cycles(name, plan, executable, directory.path(), verdict);
    startLoop(plan, shipped, executable, directory.path(), verdict);
    verdict.check(processesRunning(executable).isEmpty(),
                  QStringLiteral("a process of the copy still runs"));
    say(QStringLiteral("load average at the end %1").arg(loadAverage()));
    return verdict.exitCode();
}
