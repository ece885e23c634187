#include "CommandLine.h"

#include <QtTest>

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void mode_data();
    void mode();
};

Q_DECLARE_METATYPE(CommandLine::Mode)

void CommandLineTest::mode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    QTest::addColumn<QString>("previewHandle");

    using Mode = CommandLine::Mode;
    const QString program = QStringLiteral("Skyvane");
    QTest::newRow("no argument") << QStringList{program} << Mode::Settings << QString();
    QTest::newRow("/s") << QStringList{program, "/s"} << Mode::Saver << QString();
    QTest::newRow("/S") << QStringList{program, "/S"} << Mode::Saver << QString();
    QTest::newRow("-s") << QStringList{program, "-s"} << Mode::Saver << QString();
    QTest::newRow("/saver") << QStringList{program, "/saver"} << Mode::Saver << QString();
    QTest::newRow("/s extra") << QStringList{program, "/s", "extra"} << Mode::Saver << QString();
    QTest::newRow("s alone") << QStringList{program, "s"} << Mode::Settings << QString();
    QTest::newRow("empty") << QStringList{program, ""} << Mode::Settings << QString();
    QTest::newRow("/c") << QStringList{program, "/c"} << Mode::Settings << QString();
    QTest::newRow("/c:1234") << QStringList{program, "/c:1234"} << Mode::Settings << QString();
    QTest::newRow("/a") << QStringList{program, "/a"} << Mode::Settings << QString();
    QTest::newRow("/p 1234") << QStringList{program, "/p", "1234"} << Mode::Preview << "1234";
    QTest::newRow("/P 1234 extra")
        << QStringList{program, "/P", "1234", "x"} << Mode::Preview << "1234";
    QTest::newRow("/p alone") << QStringList{program, "/p"} << Mode::Preview << QString();
    // Lower-casing must not turn a character beyond Latin-1 into a switch.
    QTest::newRow("beyond Latin-1")
        << QStringList{program, QString::fromUtf8("/\u017F")} << Mode::Settings << QString();
}

void CommandLineTest::mode()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QString, previewHandle);

    const CommandLine commandLine = CommandLine::parse(arguments);
    QCOMPARE(commandLine.mode, mode);
    QCOMPARE(commandLine.previewHandle, previewHandle);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
