/*
 * Checks how CommandLine::parse turns an argument list and a window system into a mode, a preview
 * handle, options and problem texts. The tests are table-driven: Qt Test calls a function ending
 * in _data first, which declares typed columns and adds named rows, then calls the matching
 * function once per row, which fetches the columns by name, parses and compares. Rows share no
 * state, as each one is parsed afresh. The program's name stands first in each list, as in argv,
 * and the rows pin down both what is accepted and how a bad value is reported.
 */
#include "CommandLine.h"

#include <QtTest>

// Qt Test finds the tests through the meta object: private slots run in the order declared here,
// and a table is tied to its test by name alone, so renaming one of a pair means renaming the
// other.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void mode_data();
    void mode();
    void previewHost_data();
    void previewHost();
    void spanOption_data();
    void spanOption();
    void flightOptions_data();
    void flightOptions();
    void idleOption_data();
    void idleOption();
    void othersOptions_data();
    void othersOptions();
};

// Test data travels in QVariants, so an enum used in addColumn and QFETCH must be known to the
// meta-type system. The declarations stand outside the class and before the first table that uses
// them.
Q_DECLARE_METATYPE(CommandLine::Mode)
Q_DECLARE_METATYPE(WindowSystem::Kind)

void CommandLineTest::mode_data()
{
    // Values are streamed into a row in the order of these columns, and Qt Test checks their types
    // against the columns; a new column therefore needs a value in each row below.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    QTest::addColumn<QString>("previewHandle");

    using Mode = CommandLine::Mode;
    const QString program = QStringLiteral("Skyvane");
    // With the program's name alone there is no switch, and the settings are what opens.
    QTest::newRow("no argument") << QStringList{program} << Mode::Settings << QString();
    QTest::newRow("/s") << QStringList{program, "/s"} << Mode::Saver << QString();
    QTest::newRow("/S") << QStringList{program, "/S"} << Mode::Saver << QString();
    QTest::newRow("-s") << QStringList{program, "-s"} << Mode::Saver << QString();
    // A longer word that begins with the switch's letter counts as the switch; the toolkit's
    // -style is the exception that othersOptions covers.
    QTest::newRow("/saver") << QStringList{program, "/saver"} << Mode::Saver << QString();
    QTest::newRow("/s extra") << QStringList{program, "/s", "extra"} << Mode::Saver << QString();
    // Without a slash or dash the letter is an ordinary word, so the mode stays Settings.
    QTest::newRow("s alone") << QStringList{program, "s"} << Mode::Settings << QString();
    // An empty argument has no first character to look at; it must be read without trouble and
    // leave the mode at Settings.
    QTest::newRow("empty") << QStringList{program, ""} << Mode::Settings << QString();
    QTest::newRow("/c") << QStringList{program, "/c"} << Mode::Settings << QString();
    QTest::newRow("/c:1234") << QStringList{program, "/c:1234"} << Mode::Settings << QString();
    QTest::newRow("/a") << QStringList{program, "/a"} << Mode::Settings << QString();
    // The handle is kept as the text that was given; previewHost covers how it becomes a number.
    QTest::newRow("/p 1234") << QStringList{program, "/p", "1234"} << Mode::Preview << "1234";
    QTest::newRow("/P 1234 extra")
        << QStringList{program, "/P", "1234", "x"} << Mode::Preview << "1234";
    // A preview without a handle stays a preview with an empty handle. It does not fall back to
    // Settings, which would open a dialog where a host asked for a picture.
    QTest::newRow("/p alone") << QStringList{program, "/p"} << Mode::Preview << QString();
    // Lower-casing must not turn a character beyond Latin-1 into a switch.
    QTest::newRow("beyond Latin-1")
        << QStringList{program, QString::fromUtf8("/\u017F")} << Mode::Settings << QString();
}

namespace {

// The hosts' switches and the option mean the same on both window systems.
void verifyReadAlike(const QStringList &arguments, CommandLine::Mode mode,
                     const QString &previewHandle, bool spanScreens)
{
    // A failing QCOMPARE returns from this helper only, not from the test that called it. Both
    // callers therefore call it as their last step, so nothing runs on after a failure.
    for (const WindowSystem::Kind windowSystem :
         {WindowSystem::Kind::Windows, WindowSystem::Kind::X11}) {
        const CommandLine commandLine = CommandLine::parse(arguments, windowSystem);
        QCOMPARE(commandLine.mode, mode);
        QCOMPARE(commandLine.previewHandle, previewHandle);
        QCOMPARE(commandLine.spanScreens, spanScreens);
    }
}

} // namespace

void CommandLineTest::mode()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QString, previewHandle);
    // No row of this table holds the span option, hence the fixed false.
    verifyReadAlike(arguments, mode, previewHandle, false);
}

void CommandLineTest::previewHost_data()
{
    QTest::addColumn<WindowSystem::Kind>("windowSystem");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("screensaverWindow");
    QTest::addColumn<CommandLine::Mode>("mode");
    // 0 means that no usable handle was read, which is why a given "0" is refused as a handle
    // further down.
    QTest::addColumn<quint64>("previewWindow");
    QTest::addColumn<bool>("inRootWindow");
    // A word the problem line must contain; empty when there is no problem.
    QTest::addColumn<QString>("problem");

    using Mode = CommandLine::Mode;
    const auto windows = WindowSystem::Kind::Windows;
    const auto x11 = WindowSystem::Kind::X11;
    const QString none;
    // The two fragments tell the failures apart: a handle that was given but cannot be read, and a
    // handle that was not given at all.
    const QString notHandle = QStringLiteral("no window handle");
    const QString needsHandle = QStringLiteral("needs the handle");

    // The ull suffix gives the number the type of the quint64 column; a plain int would not match
    // it.
    QTest::newRow("Windows: decimal") << windows << QStringList{"S", "/p", "1234"} << none
                                      << Mode::Preview << 1234ull << false << none;
    // 4294967296 is 2^32, the first value that a 32-bit variable would cut down to 0.
    QTest::newRow("Windows: handle beyond 32 bits")
        << windows << QStringList{"S", "/p", "4294967296"} << none << Mode::Preview << 4294967296ull
        << false << none;
    // 18446744073709551615 is 2^64 - 1, the last value that fits; the row after it is one higher
    // and must be reported, not wrapped round to 0 without a word.
    QTest::newRow("Windows: largest handle")
        << windows << QStringList{"S", "/p", "18446744073709551615"} << none << Mode::Preview
        << 18446744073709551615ull << false << none;
    QTest::newRow("Windows: beyond 64 bits")
        << windows << QStringList{"S", "/p", "18446744073709551616"} << none << Mode::Preview
        << 0ull << false << notHandle;
    // The 0x form is accepted for X11 below but refused here, and the message has to name the form
    // that is expected.
    QTest::newRow("Windows: hexadecimal is no handle")
        << windows << QStringList{"S", "/p", "0x10"} << none << Mode::Preview << 0ull << false
        << QStringLiteral("(a decimal number above 0)");
    QTest::newRow("Windows: no handle") << windows << QStringList{"S", "/p"} << none
                                        << Mode::Preview << 0ull << false << needsHandle;
    // No Windows host passes these: they keep their old meaning there.
    QTest::newRow("Windows: --window-id") << windows << QStringList{"S", "--window-id", "12"}
                                          << none << Mode::Settings << 0ull << false << none;
    // The window text "12" is handed in as well, to show that it has no effect on Windows: the
    // mode is Settings and no preview window is set.
    QTest::newRow("Windows: -root") << windows << QStringList{"S", "-root"} << QStringLiteral("12")
                                    << Mode::Settings << 0ull << false << none;

    QTest::newRow("X11: /p hexadecimal") << x11 << QStringList{"S", "/p", "0x400008"} << none
                                         << Mode::Preview << 0x400008ull << false << none;
    // Neither the prefix nor the digits depend on case: 0XaBc is 10 * 256 + 11 * 16 + 12 = 2748.
    QTest::newRow("X11: upper-case 0X and digits") << x11 << QStringList{"S", "/p", "0XaBc"} << none
                                                   << Mode::Preview << 0xabcull << false << none;
    // X11 ids end at 32 bits: 0xffffffff is 4294967295 and passes, while 4294967296 in the next
    // row is refused although the same text is a good handle on Windows.
    QTest::newRow("X11: largest id") << x11 << QStringList{"S", "/p", "0xffffffff"} << none
                                     << Mode::Preview << 0xffffffffull << false << none;
    QTest::newRow("X11: beyond 32 bits") << x11 << QStringList{"S", "/p", "4294967296"} << none
                                         << Mode::Preview << 0ull << false << notHandle;
    // One dash or two make no difference, and the id may be decimal or hexadecimal.
    QTest::newRow("X11: -window-id decimal") << x11 << QStringList{"S", "-window-id", "77"} << none
                                             << Mode::Preview << 77ull << false << none;
    QTest::newRow("X11: --window-id hexadecimal, extra")
        << x11 << QStringList{"S", "--window-id", "0x4d", "x"} << none << Mode::Preview << 0x4dull
        << false << none;
    // The message names the option that lacks its value, so the longer fragment is checked here
    // instead of needsHandle.
    QTest::newRow("X11: --window-id alone")
        << x11 << QStringList{"S", "--window-id"} << none << Mode::Preview << 0ull << false
        << QStringLiteral("--window-id needs the handle");
    QTest::newRow("X11: ---window-id is no daemon switch")
        << x11 << QStringList{"S", "---window-id", "5"} << none << Mode::Settings << 0ull << false
        << none;
    // --root carries no handle itself; the number comes from the third argument of parse.
    QTest::newRow("X11: --root with XSCREENSAVER_WINDOW")
        << x11 << QStringList{"S", "--root"} << QStringLiteral("0x400008") << Mode::Preview
        << 0x400008ull << false << none;
    // Without that text the preview goes into the root window. The 0 is then no failure:
    // previewInRootWindow is true and the problem stays empty.
    QTest::newRow("X11: -root without XSCREENSAVER_WINDOW")
        << x11 << QStringList{"S", "-root"} << none << Mode::Preview << 0ull << true << none;
    // A text that cannot be read does not lead to the root window as an absent one does. The flag
    // stays false and the problem names the variable to blame.
    QTest::newRow("X11: --root with a bad XSCREENSAVER_WINDOW")
        << x11 << QStringList{"S", "--root"} << QStringLiteral("0x") << Mode::Preview << 0ull
        << false << QStringLiteral("XSCREENSAVER_WINDOW");
    // The daemons' switches depend on case, unlike /S and /P.
    QTest::newRow("X11: -ROOT is no daemon switch")
        << x11 << QStringList{"S", "-ROOT"} << none << Mode::Settings << 0ull << false << none;

    for (const auto windowSystem : {windows, x11}) {
        const QString system = windowSystem == windows ? "Windows" : "X11";
        // Signs, blanks, trailing letters and zero in either spelling are refused, although common
        // number parsers accept several of them. The last entry is an Arabic-Indic five, a digit
        // to Unicode but not one of 0 to 9.
        const QStringList bad{"0", "-5", "+5", " 5", "5 ", "abc", "12abc", "00", "\u0665"};
        for (const QString &text : bad) {
            QTest::addRow("%s: \"%s\"", qPrintable(system), qPrintable(text))
                << windowSystem << QStringList{"S", "/p", text} << none << Mode::Preview << 0ull
                << false << notHandle;
        }
        // Leading zeros do not make a number octal: 0042 is 42, where base 8 would give 34.
        QTest::addRow("%s: leading zeros", qPrintable(system))
            << windowSystem << QStringList{"S", "/p", "0042"} << none << Mode::Preview << 42ull
            << false << none;
    }
}

void CommandLineTest::previewHost()
{
    QFETCH(WindowSystem::Kind, windowSystem);
    QFETCH(QStringList, arguments);
    QFETCH(QString, screensaverWindow);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(quint64, previewWindow);
    QFETCH(bool, inRootWindow);
    QFETCH(QString, problem);

    // The row's window text goes in as an argument, so these rows need no environment variable to
    // be set.
    const CommandLine commandLine = CommandLine::parse(arguments, windowSystem, screensaverWindow);
    QCOMPARE(commandLine.mode, mode);
    // QCOMPARE wants both sides to have one type; the cast brings the handle to the column's type.
    QCOMPARE(quint64(commandLine.previewWindow), previewWindow);
    QCOMPARE(commandLine.previewInRootWindow, inRootWindow);
    // The empty case needs a check of its own: every string contains the empty string, so
    // contains() would pass even when an unexpected problem was reported.
    if (problem.isEmpty())
        QVERIFY2(commandLine.previewProblem.isEmpty(), qPrintable(commandLine.previewProblem));
    else
        QVERIFY2(commandLine.previewProblem.contains(problem),
                 qPrintable(commandLine.previewProblem));
}

void CommandLineTest::spanOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    QTest::addColumn<QString>("previewHandle");
    QTest::addColumn<bool>("spanScreens");

    using Mode = CommandLine::Mode;
    const QString program = QStringLiteral("Skyvane");
    QTest::newRow("/s") << QStringList{program, "/s"} << Mode::Saver << QString() << false;
    QTest::newRow("/s --span") << QStringList{program, "/s", "--span"} << Mode::Saver << QString()
                               << true;
    QTest::newRow("/s -span") << QStringList{program, "/s", "-span"} << Mode::Saver << QString()
                              << true;
    // The option may come first, as daemons put a hack's options anywhere.
    QTest::newRow("--span /s") << QStringList{program, "--span", "/s"} << Mode::Saver << QString()
                               << true;
    // The option is taken out before the handle is looked for; otherwise "--span" itself would be
    // read as the handle.
    QTest::newRow("/p --span 1234")
        << QStringList{program, "/p", "--span", "1234"} << Mode::Preview << "1234" << true;
    // An option is no switch: the flag is set while the mode stays at Settings.
    QTest::newRow("--span alone") << QStringList{program, "--span"} << Mode::Settings << QString()
                                  << true;
    // The name has to match in full; a longer word that merely begins with it does not turn
    // spanning on.
    QTest::newRow("/s --spanning")
        << QStringList{program, "/s", "--spanning"} << Mode::Saver << QString() << false;
}

void CommandLineTest::spanOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QString, previewHandle);
    QFETCH(bool, spanScreens);
    // The helper repeats the row for Windows and X11, so the option must not depend on the window
    // system.
    verifyReadAlike(arguments, mode, previewHandle, spanScreens);
}

void CommandLineTest::flightOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    // -1, 0 or false where the option is not given.
    QTest::addColumn<double>("speed");
    // 0 lies outside the accepted 10 to 40, so it cannot be mistaken for a given rate. In the
    // battery column -1 is "not given", 0 is --no-battery and 1 is --battery.
    QTest::addColumn<int>("framesPerSecond");
    QTest::addColumn<int>("slowerOnBattery");
    // Empty where every option can be read; otherwise the line that says what went wrong.
    QTest::addColumn<QString>("problem");

    using Mode = CommandLine::Mode;
    const QString program = QStringLiteral("Skyvane");
    // These texts are compared in full, not by a fragment as in previewHost, so a change of
    // wording in the parser has to be made here too.
    const QString speedRange = QStringLiteral("--speed takes a number from 0.25 to 4");
    const QString rateRange =
        QStringLiteral("--fps takes a whole number of frames a second from 10 to 40");
    // The typed parameters do the conversion that streaming does not: a speed written as -1 or 4
    // arrives as the double its column needs, and {} becomes an empty QString.
    const auto add = [&](const char *name, const QStringList &arguments, Mode mode, double speed,
                         int framesPerSecond, int slowerOnBattery, const QString &problem) {
        QTest::newRow(name) << (QStringList{program} + arguments) << mode << speed
                            << framesPerSecond << slowerOnBattery << problem;
    };
    add("none", {"/s"}, Mode::Saver, -1, 0, -1, {});
    // The values stand before the switch, so 2.5 and 20 must be consumed with their options and
    // not be taken for the first plain word.
    add("all, before the switch", {"--speed", "2.5", "--fps", "20", "--no-battery", "/s"},
        Mode::Saver, 2.5, 20, 0, {});
    add("one dash, as daemons write them", {"-root", "-speed", "0.5", "-fps", "10", "-battery"},
        Mode::Preview, 0.5, 10, 1, {});
    // Both ends of each range belong to it: 0.25 and 40 here, 4 and 10 in the next row.
    add("limits", {"/p", "1234", "--speed", "0.25", "--fps", "40"}, Mode::Preview, 0.25, 40, -1,
        {});
    add("upper limit", {"/s", "--speed", "4", "--fps", "10"}, Mode::Saver, 4, 10, -1, {});
    add("decimal comma", {"/s", "--speed", "1,5"}, Mode::Saver, 1.5, 0, -1, {});
    // The later of two contradicting options decides, so the result is 1, not 0.
    add("last battery option counts", {"/s", "--no-battery", "--battery"}, Mode::Saver, -1, 0, 1,
        {});
    add("speed missing", {"/s", "--speed"}, Mode::Saver, -1, 0, -1,
        speedRange + QStringLiteral(", and none is given"));
    add("speed too low", {"/s", "--speed", "0.24"}, Mode::Saver, -1, 0, -1,
        speedRange + QStringLiteral(", not \"0.24\""));
    add("speed too high", {"--speed", "4.5", "/s"}, Mode::Saver, -1, 0, -1,
        speedRange + QStringLiteral(", not \"4.5\""));
    // NaN compares false with both limits, so a check for "too low or too high" alone would let it
    // pass.
    add("speed not a number", {"/s", "--speed", "nan"}, Mode::Saver, -1, 0, -1,
        speedRange + QStringLiteral(", not \"nan\""));
    // An empty value counts as given: the message quotes it as "" instead of saying that none is
    // given.
    add("speed empty", {"/s", "--speed", ""}, Mode::Saver, -1, 0, -1,
        speedRange + QStringLiteral(", not \"\""));
    // The newline is shown as \x0a, which keeps the problem on one line.
    add("speed with a newline", {"/s", "--speed", "1\n2"}, Mode::Saver, -1, 0, -1,
        speedRange + QStringLiteral(", not \"1\\x0a2\""));
    add("rate too low", {"/s", "--fps", "9"}, Mode::Saver, -1, 0, -1,
        rateRange + QStringLiteral(", not \"9\""));
    // The message repeats the option as it was typed, here with one dash, so rateRange does not
    // fit.
    add("rate too high", {"/s", "-fps", "41"}, Mode::Saver, -1, 0, -1,
        QStringLiteral("-fps takes a whole number of frames a second from 10 to 40, not \"41\""));
    add("rate not whole", {"/s", "--fps", "20.5"}, Mode::Saver, -1, 0, -1,
        rateRange + QStringLiteral(", not \"20.5\""));
    add("rate missing", {"/s", "--fps"}, Mode::Saver, -1, 0, -1,
        rateRange + QStringLiteral(", and none is given"));
    // The value is taken whatever it looks like: an option is no value.
    add("rate followed by an option", {"--fps", "--speed", "2", "/s"}, Mode::Settings, -1, 0, -1,
        rateRange + QStringLiteral(", not \"--speed\""));
    // Both values are out of range, and the one that stands first is reported.
    add("the first problem is said", {"/s", "--fps", "1", "--speed", "9"}, Mode::Saver, -1, 0, -1,
        rateRange + QStringLiteral(", not \"1\""));
    // Given once with a value, then again without one: the mistake counts all the same.
    add("speed again without a value", {"/s", "--speed", "2", "--speed"}, Mode::Saver, 2, 0, -1,
        speedRange + QStringLiteral(", and none is given"));
    add("rate again without a value", {"/s", "--fps", "20", "--fps"}, Mode::Saver, -1, 20, -1,
        rateRange + QStringLiteral(", and none is given"));
    // A bad repeat is reported but does not erase the good value before it: the rate stays 20.
    add("rate again with a bad value", {"/s", "--fps", "20", "--fps", "50"}, Mode::Saver, -1, 20,
        -1, rateRange + QStringLiteral(", not \"50\""));
    add("the last value counts", {"/s", "--speed", "2", "--speed", "3"}, Mode::Saver, 3, 0, -1, {});
    add("values after =", {"/s", "--speed=2", "-fps=20"}, Mode::Saver, 2, 20, -1, {});
    // What is quoted is the part after the equals sign, not the whole word.
    add("bad value after =", {"/s", "--fps=5"}, Mode::Saver, -1, 0, -1,
        rateRange + QStringLiteral(", not \"5\""));
    add("empty value after =", {"--speed=", "/s"}, Mode::Saver, -1, 0, -1,
        speedRange + QStringLiteral(", not \"\""));
    add("a value for a switch", {"/s", "--span=yes"}, Mode::Saver, -1, 0, -1,
        QStringLiteral("--span takes no value, not \"yes\""));
    // Before the -- these words would give two problems, a speed of 9 and a rate without a value;
    // behind it they must give none.
    add("nothing after -- is an option", {"/s", "--", "--speed", "9", "--fps"}, Mode::Saver, -1, 0,
        -1, {});
}

void CommandLineTest::flightOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(double, speed);
    QFETCH(int, framesPerSecond);
    QFETCH(int, slowerOnBattery);
    QFETCH(QString, problem);

    // X11 is fixed because one row relies on -root, which is no switch on Windows.
    const CommandLine commandLine = CommandLine::parse(arguments, WindowSystem::Kind::X11);
    QCOMPARE(commandLine.mode, mode);
    QCOMPARE(commandLine.speed.value_or(-1), speed);
    QCOMPARE(commandLine.framesPerSecond.value_or(0), framesPerSecond);
    // The condition asks whether the option was given, not whether it is true. A given false
    // becomes 0, and an absent option becomes -1.
    QCOMPARE(commandLine.slowerOnBattery ? int(*commandLine.slowerOnBattery) : -1, slowerOnBattery);
    QCOMPARE(commandLine.optionProblem, problem);
}

void CommandLineTest::idleOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    // 0 where no time is taken.
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("problem");

    using Mode = CommandLine::Mode;
    const QString program = QStringLiteral("Skyvane");
    // 86400 is 24 * 60 * 60, one day; the table tries 1 and 86400 as good values and 0 and 86401
    // as bad ones.
    const QString range = QStringLiteral("--idle takes a whole number of seconds from 1 to 86400");
    const auto add = [&](const char *name, const QStringList &arguments, Mode mode, int seconds,
                         const QString &problem) {
        QTest::newRow(name) << (QStringList{program} + arguments) << mode << seconds << problem;
    };
    add("alone", {"--idle", "600"}, Mode::IdleWatch, 600, {});
    add("one dash, after other options", {"--fps", "20", "-idle", "1"}, Mode::IdleWatch, 1, {});
    // The watch starts the saver itself: a switch beside it changes nothing.
    add("beside a switch", {"/s", "--idle", "86400"}, Mode::IdleWatch, 86400, {});
    // A time that cannot be used starts no watch: the mode falls back to Settings, no seconds are
    // stored and the reason is reported.
    add("zero", {"--idle", "0"}, Mode::Settings, 0, range + QStringLiteral(", not \"0\""));
    add("beyond a day", {"--idle", "86401"}, Mode::Settings, 0,
        range + QStringLiteral(", not \"86401\""));
    // Digits alone are accepted, so neither a sign nor a unit such as the m below gets through.
    add("signed", {"--idle", "+5"}, Mode::Settings, 0, range + QStringLiteral(", not \"+5\""));
    add("minutes", {"--idle", "10m"}, Mode::Settings, 0, range + QStringLiteral(", not \"10m\""));
    add("missing", {"--idle"}, Mode::Settings, 0, range + QStringLiteral(", and none is given"));
}

void CommandLineTest::idleOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(int, seconds);
    QFETCH(QString, problem);

    const CommandLine commandLine = CommandLine::parse(arguments, WindowSystem::Kind::X11);
    QCOMPARE(commandLine.mode, mode);
    // 0 is outside the range, so it can stand for "no time" without hiding a real value.
    QCOMPARE(commandLine.idleSeconds.value_or(0), seconds);
    QCOMPARE(commandLine.optionProblem, problem);
}

void CommandLineTest::othersOptions_data()
{
    QTest::addColumn<WindowSystem::Kind>("windowSystem");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    // Said and ignored.
    QTest::addColumn<QStringList>("unknown");
    // What the toolkit is given, and the platform and display of the run.
    QTest::addColumn<QStringList>("toolkit");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("problem");

    using Mode = CommandLine::Mode;
    const auto x11 = WindowSystem::Kind::X11;
    const auto windows = WindowSystem::Kind::Windows;
    const QString program = QStringLiteral("Skyvane");
    const QStringList none;
    // The last three parameters are empty by default, so rows without a platform, display or
    // problem can leave them out.
    const auto add = [&](const char *name, WindowSystem::Kind windowSystem,
                         const QStringList &arguments, Mode mode, const QStringList &unknown,
                         const QStringList &toolkit, const QString &platform = {},
                         const QString &display = {}, const QString &problem = {}) {
        QTest::newRow(name) << windowSystem << (QStringList{program} + arguments) << mode << unknown
                            << toolkit << platform << display << problem;
    };
    // Hosts' own options: said, and the run goes on.
    add("unknown after the switch", x11, {"/s", "--bogus", "-x", "extra"}, Mode::Saver,
        {"--bogus", "-x"}, none);
    add("unknown before the switch", x11, {"--bogus", "/s"}, Mode::Saver, {"--bogus"}, none);
    // An unknown word is kept whole, with its value, so that it can be shown as typed.
    add("unknown with a value", x11, {"/s", "--bogus=1"}, Mode::Saver, {"--bogus=1"}, none);
    // The position decides: -saver is the switch because it comes first, while the -x after it is
    // merely unknown.
    add("a word of one dash first is the switch", x11, {"-saver", "-x"}, Mode::Saver, {"-x"}, none);
    add("the preview's handle whatever it looks like", x11, {"/p", "-5", "--bogus"}, Mode::Preview,
        {"--bogus"}, none);
    // After -- the plain /s still selects the saver, but --bogus is not reported and -style is not
    // passed on.
    add("after -- nothing is an option", x11, {"--", "/s", "--bogus", "-style", "x"}, Mode::Saver,
        none, none);
    // The toolkit's own options, with their values, wherever they stand: never the switch.
    add("-platform is no preview", x11, {"-platform", "wayland"}, Mode::Settings, none, none,
        "wayland");
    // Platform and display have fields of their own and are left out of the toolkit's list.
    add("--platform=, then the saver", x11, {"--platform=xcb", "/s"}, Mode::Saver, none, none,
        "xcb");
    add("-style is no saver", x11, {"-style", "fusion"}, Mode::Settings, none,
        {"-style", "fusion"});
    // Two dashes and an equals sign are brought to one form, "-style" followed by "fusion" as two
    // words.
    add("-style= after the switch", x11, {"/s", "--style=fusion"}, Mode::Saver, none,
        {"-style", "fusion"});
    add("-display before a daemon's switch", x11, {"-display", ":91", "--root"}, Mode::Preview,
        none, none, {}, ":91");
    // The /p belongs to -session as its value; the switch is the /s behind it.
    add("-session takes its value", x11, {"-session", "/p", "/s"}, Mode::Saver, none,
        {"-session", "/p"});
    // The preview switch and its handle are lifted out of the middle, and the rest keeps its
    // order. -reverse and -nograb take no value, so the word after each must not be swallowed.
    add("several, around the switch", x11,
        {"-reverse", "-geometry", "10x10", "-p", "0x10", "-plugin", "evdev", "-nograb"},
        Mode::Preview, none, {"-reverse", "-geometry", "10x10", "-plugin", "evdev", "-nograb"});
    // An option without its value is not passed on to the toolkit; it is reported instead.
    add("-style without its value", x11, {"/s", "-style"}, Mode::Saver, none, none, {}, {},
        QStringLiteral("-style takes a value, and none is given"));
    add("a value for a toolkit switch", x11, {"/s", "-reverse=1"}, Mode::Saver, none, none, {}, {},
        QStringLiteral("-reverse takes no value, not \"1\""));
    // Only the X11 platform takes these; elsewhere the first is the switch.
    add("Windows: -display is no option", windows, {"/s", "-display", ":1"}, Mode::Saver,
        {"-display"}, none);
    add("Windows: -style", windows, {"-style", "windows", "/s"}, Mode::Saver, none,
        {"-style", "windows"});
}

void CommandLineTest::othersOptions()
{
    QFETCH(WindowSystem::Kind, windowSystem);
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QStringList, unknown);
    QFETCH(QStringList, toolkit);
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, problem);

    const CommandLine commandLine = CommandLine::parse(arguments, windowSystem);
    QCOMPARE(commandLine.mode, mode);
    // Lists compare by order as well as content, so words must come back as they stood on the
    // command line.
    QCOMPARE(commandLine.unknownOptions, unknown);
    QCOMPARE(commandLine.toolkitArguments, toolkit);
    QCOMPARE(commandLine.platform, platform);
    QCOMPARE(commandLine.display, display);
    QCOMPARE(commandLine.optionProblem, problem);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
