/*
 * Turns the frame statistics that the executable writes to its standard error into FrameReport
 * values. frameReports parses the whole output afresh on each call, so a report is known by its
 * place in the list, and the other readers build on that.
 */
#include "FrameReports.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

QProcessEnvironment frameReportingEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XSCREENSAVER_WINDOW"));
    environment.insert(QStringLiteral("SKYVANE_REPORT_INTERVAL_MS"), QStringLiteral("500"));
    return environment;
}

QVector<FrameReport> frameReports(SkyvaneRun &run)
{
    // The three groups fill FrameReport in order: "30 in the last 0.5 s, render scale 0.75, frame
    // interval 16 ms" gives {30, 0.75, 16}.
    static const QRegularExpression report(
        QStringLiteral("frames \\d+ in total, (\\d+) in the last [0-9.]+ s, render scale "
                       "([0-9.]+), frame interval (\\d+) ms"));
    QVector<FrameReport> reports;
    auto matches = report.globalMatch(QString::fromUtf8(run.standardError()));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        reports.append(
            {match.captured(1).toInt(), match.captured(2).toDouble(), match.captured(3).toInt()});
    }
    return reports;
}

QVector<int> framesPerReport(SkyvaneRun &run)
{
    QVector<int> frames;
    for (const FrameReport &report : frameReports(run))
        frames.append(report.frames);
    return frames;
}

std::optional<FrameReport> nextFullReport(SkyvaneRun &run, int timeoutMs)
{
    // The next report may have begun before this moment; the one after it has not.
    const int reports = frameReports(run).size();
    QElapsedTimer waited;
    waited.start();
    // With 3 reports at the start this waits for 5 and returns the one at index 4, skipping index
    // 3.
    while (frameReports(run).size() < reports + 2) {
        if (waited.elapsed() > timeoutMs)
            return std::nullopt;
        QTest::qWait(100);
    }
    return frameReports(run).at(reports + 1);
}

int framesInNextFullReport(SkyvaneRun &run, int timeoutMs)
{
    const std::optional<FrameReport> report = nextFullReport(run, timeoutMs);
    // -1 stays distinct from 0, which is a report without a single frame.
    return report ? report->frames : -1;
}
