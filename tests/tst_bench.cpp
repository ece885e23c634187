/*
 * Runs the benchmark script a single time and checks the form of the table it prints and writes.
 * Qt Test calls initTestCase before the other slots, and there the script's standard output and
 * its results file are read into two strings. The remaining slots only match regular expressions
 * against those strings, so they do not depend on each other's order. When initTestCase fails, Qt
 * Test skips them, and none runs on empty strings.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// scripts/bench --quick, run once: every row of the table is there with a figure,
// on standard output and in the results file. What the figures are depends on the
// machine's load, so only their form is checked; a row that could not be measured says
// so and is never "met".
class BenchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printsRow_data();
    void printsRow();
    void resultsFileNamesMachine();
    void unmeasuredRowIsNeverMet();

private:
    // Lives as long as the test object and deletes itself with it, so the results file never
    // outlasts the run.
    QTemporaryDir directory;
    QString output;
    QString results;
};

void BenchTest::initTestCase()
{
    QProcess bench;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any value inherited from the caller's environment, so the script sees the build
    // directory this test was compiled with.
    environment.insert(QStringLiteral("SKYVANE_BUILD"), QStringLiteral(SKYVANE_BUILD_DIR));
    bench.setProcessEnvironment(environment);
    const QString resultsPath = directory.filePath(QStringLiteral("RESULTS.md"));
    bench.start(QStringLiteral(SKYVANE_BENCH),
                {QStringLiteral("--quick"), QStringLiteral("--no-build"),
                 QStringLiteral("--results"), resultsPath});
    // Waits up to 800 s, that is 13 min 20 s. The result is also false when the script could not
    // be started at all.
    const bool finished = bench.waitForFinished(800000);
    output = QString::fromUtf8(bench.readAllStandardOutput());
    const QByteArray errors = bench.readAllStandardError();
    // Has to come before the check below, because a failing QVERIFY2 returns from the function at
    // once.
    if (!finished)
        bench.kill();
    QVERIFY2(finished, "the quick benchmark did not finish");
    // An exit code means something only after a normal exit, so both are tested; on failure the
    // script's own error text becomes the message.
    QVERIFY2(bench.exitStatus() == QProcess::NormalExit && bench.exitCode() == 0,
             errors.constData());
    QFile file(resultsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    results = QString::fromUtf8(file.readAll());
}

// Both columns hold regular expression fragments, not plain text, which is why literal parentheses
// and asterisks are escaped. printsRow puts them into one pattern for a whole table line.
void BenchTest::printsRow_data()
{
    QTest::addColumn<QString>("measure");
    QTest::addColumn<QString>("result");

    // Matches a bold Markdown figure such as **1.03**; a minus sign after the asterisks does not
    // match.
    const QString ratio = QStringLiteral("\\*\\*[0-9.]+\\*\\*");
    QTest::newRow("overhead small") << "Frame overhead 160x90" << ratio;
    QTest::newRow("overhead large") << "Frame overhead 480x270" << ratio;
    // A ratio of two times measured in the same run is never negative.
    QTest::newRow("start-up")
        << "Start-up 320x180 \\(saver\\)"
        << "first frame [0-9]+ ms; empty Qt window [0-9]+ ms: \\*\\*[0-9.]+×\\*\\*";
    QTest::newRow("quit by key") << "Quit latency, key press \\(saver\\)"
                                 << "[0-9]+ ms";
    // The probe fails the run unless the twelfth move, and no other, ends the saver.
    QTest::newRow("quit by moves") << "Quit latency, 12th mouse move \\(saver\\)"
                                   << "[0-9]+ ms after the 12th move";
    QTest::newRow("quit preview") << "Quit latency, host window destroyed \\(preview\\)"
                                  << "[0-9]+ ms";
    // Growth is a difference and may come out negative, hence the optional minus sign.
    QTest::newRow("memory") << "Memory 320x180 \\(saver\\)"
                            << "RSS .+ \\*\\*-?[0-9.]+ MiB\\*\\* growth \\(quick run: .+\\)";
    QTest::newRow("rate small") << "Frame rate 160x90"
                                << "[0-9.]+ frames/s";
    QTest::newRow("rate medium") << "Frame rate 320x180"
                                 << "[0-9.]+ frames/s";
    QTest::newRow("rate large") << "Frame rate 1280x720"
                                << "[0-9.]+ frames/s";
    const QString pace = QStringLiteral(
        "\\*\\*[0-9.]+ frames/s\\*\\* at render scale [0-9.]+; first frame [0-9]+ ms; key press to "
        "exit [0-9]+ ms; 12 moves [0-9]+ ms apart to exit [0-9]+ ms after the 12th");
    for (const char *size : {"640x360", "1280x720", "1920x1080"})
        QTest::newRow(size) << QStringLiteral("Pace %1 \\(saver\\)").arg(QLatin1String(size))
                            << pace;
    // Only the figures for 40 and 10 are checked for their form; the part for 20 merely has to be
    // there.
    QTest::newRow("frame rate choices")
        << "Frame rate choices 1280x720 \\(saver\\)"
        << "--fps 40: \\*\\*[0-9.]+ frames/s\\*\\* at render scale [0-9.]+, [0-9]+ % of one core; "
           "--fps 20: .+; --fps 10: \\*\\*[0-9.]+ frames/s\\*\\* at render scale [0-9.]+, "
           "[0-9]+ % of one core";
    const QString firstSeconds = QStringLiteral(
        "first picture [0-9]+ ms, empty Qt window [0-9]+ ms: \\*\\*[0-9.]+×\\*\\*; first live "
        "frame [0-9]+ ms; key 0.2 s after the picture to exit \\*\\*[0-9]+ ms\\*\\*");
    // The tag is built in a temporary string, which suffices because Qt Test keeps its own copy of
    // it.
    for (const char *cache : {"warm", "empty"})
        QTest::newRow(
            qPrintable(QStringLiteral("first seconds, %1 cache").arg(QLatin1String(cache))))
            << QStringLiteral("First seconds 640x360, %1 shader cache \\(saver\\)")
                   .arg(QLatin1String(cache))
            << firstSeconds;
    QTest::newRow("pace, busy core")
        << "Pace 1920x1080, one core busy \\(saver\\)"
        << "\\*\\*[0-9.]+ frames/s\\*\\* at render scale [0-9.]+; a key to the windows gone "
           "\\*\\*[0-9]+ ms\\*\\*, to the exit \\*\\*[0-9]+ ms\\*\\*";
    QTest::newRow("peak memory") << "Peak memory 4096x4096 \\(saver\\)"
                                 << "\\*\\*[0-9]+ MiB\\*\\* resident at the most";
    // Three mean errors and three PSNR figures, one of each for every iTime listed at the end.
    const QString error =
        QStringLiteral("mean \\*\\*[0-9.]+/255, [0-9.]+/255, [0-9.]+/255\\*\\*, "
                       "PSNR [0-9.]+ dB, [0-9.]+ dB, [0-9.]+ dB at iTime 15 40 80");
    for (const char *scale : {"1/2", "1/3", "1/4"})
        QTest::newRow(scale)
            << QStringLiteral("Image error at scale %1, 160x90").arg(QLatin1String(scale)) << error;
    // Ends inside the parenthesis on purpose: printsRow accepts further text up to the next column
    // bar.
    QTest::newRow("idle watch cpu") << "Idle watch, CPU while waiting"
                                    << "\\*\\*[0-9.]+ %\\*\\* of one core over 5 s \\(quick run: ";
    QTest::newRow("idle watch wake-ups") << "Idle watch, wake-ups while waiting"
                                         << "\\*\\*[0-9.]+\\*\\* a second \\(quick run: ";
    QTest::newRow("idle watch memory")
        << "Idle watch, memory"
        << "RSS [0-9.]+ MiB; the saver's [0-9.]+ MiB: \\*\\*[0-9.]+×\\*\\*";
    // The bold figure may be negative, unlike the saver's own start time after it.
    QTest::newRow("idle watch start") << "Idle watch, idle moment to first picture \\(320x180\\)"
                                      << "\\*\\*-?[0-9]+ ms\\*\\*; the saver's own start [0-9]+ ms";
    const QString cpu =
        QStringLiteral("[0-9]+ % of one core, [0-9.]+ wake-ups a second \\(quick run: ");
    QTest::newRow("cpu visible preview") << "CPU and wake-ups, preview in a visible host" << cpu;
    QTest::newRow("cpu covered preview") << "CPU and wake-ups, preview in a covered host" << cpu;
    QTest::newRow("cpu unmapped preview") << "CPU and wake-ups, preview in an unmapped host" << cpu;
    QTest::newRow("cpu settings") << "CPU and wake-ups, settings dialog left open" << cpu;
}

void BenchTest::printsRow()
{
    QFETCH(QString, measure);
    QFETCH(QString, result);
    // The first cell must match in full, the second need only contain the result, and the last two
    // must not be empty. "| Frame overhead 160x90 | **1.03** | x | y |" matches, for example. The
    // multiline option lets ^ and $ anchor at each line of the text. Passing both arguments to one
    // arg call substitutes them in a single pass, so a percent sign in a fragment is not taken for
    // a placeholder.
    const QRegularExpression row(
        QStringLiteral("^\\| %1 \\| [^|]*%2[^|]* \\| [^|]+ \\| [^|]+ \\|$").arg(measure, result),
        QRegularExpression::MultilineOption);
    QVERIFY2(row.match(output).hasMatch(), qPrintable(output));
    QVERIFY2(row.match(results).hasMatch(), qPrintable(results));
}

void BenchTest::resultsFileNamesMachine()
{
    // The renderer's lookahead rejects a value that begins with "unknown", and the processor line
    // must end in a thread count.
    for (const char *line : {"^- Date: [0-9]{4}-[0-9]{2}-[0-9]{2} ", "^- CPU: .+, [0-9]+ threads$",
                             "^- GL renderer: (?!unknown).+$"}) {
        const QRegularExpression pattern(QString::fromLatin1(line),
                                         QRegularExpression::MultilineOption);
        QVERIFY2(pattern.match(results).hasMatch(), line);
    }
}

void BenchTest::unmeasuredRowIsNeverMet()
{
    // The dot does not match a line break, so the phrase and the verdict must stand in the same
    // row. A row ending in "| not met |" does not match, and a table without unmeasured rows
    // passes.
    const QRegularExpression unmeasuredMet(QStringLiteral("could not be measured.*\\| met \\|$"),
                                           QRegularExpression::MultilineOption);
    QVERIFY2(!unmeasuredMet.match(results).hasMatch(), qPrintable(results));
}

// No GUI application is needed here, since the test itself only starts a process and reads text.
QTEST_GUILESS_MAIN(BenchTest)
#include "tst_bench.moc"
