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

QVector<int> framesPerReport(SkyvaneRun &run)
{
    static const QRegularExpression report(
        QStringLiteral("frames \\d+ in total, (\\d+) in the last"));
    QVector<int> frames;
    auto matches = report.globalMatch(QString::fromUtf8(run.standardError()));
    while (matches.hasNext())
        frames.append(matches.next().captured(1).toInt());
    return frames;
}

int framesInNextFullReport(SkyvaneRun &run, int timeoutMs)
{
    // The next report may have begun before this moment; the one after it has not.
    const int reports = framesPerReport(run).size();
    QElapsedTimer waited;
    waited.start();
    while (framesPerReport(run).size() < reports + 2) {
        if (waited.elapsed() > timeoutMs)
            return -1;
        QTest::qWait(100);
    }
    return framesPerReport(run).at(reports + 1);
}
