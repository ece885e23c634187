#include "DesignedEnd.h"
#include "HostWindow.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"

#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

// Command lines that no host would pass, given to the real executable: empty arguments,
// arguments as long as the system allows, bytes that are not UTF-8, the switches in both
// cases with arguments after them, window handles at and beyond the limits of their
// integers; a table, and a set generated from a fixed seed. Then surroundings in which no
// window can be shown: no display, a platform without screen or input, a host window that
// cannot hold the preview. Each run must end as its mode was designed to, never crash
// and never hang.
class BadCommandLinesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endsAsDesigned_data();
    void endsAsDesigned();
};

Q_DECLARE_METATYPE(DesignedEnd)

namespace {

// The longest single argument Linux passes on (MAX_ARG_STRLEN, with its terminating zero).
constexpr int longestArgument = 128 * 1024 - 1;
constexpr quint32 generatorSeed = 20261216;
constexpr int generatedCount = 10;

std::unique_ptr<PrivateDisplay> display;

// Arguments are written as the bytes the program receives: the test's own encoding is
// Latin-1 (see initTestCase), so every byte stands for itself. "HOST" and "HOSTHEX" stand
// for the host window's id in decimal and in hexadecimal.
using Bytes = QList<QByteArray>;

// A row name that shows every byte, and the length of long arguments instead of them.
QByteArray readable(const Bytes &arguments)
{
    QByteArrayList shown;
    for (const QByteArray &argument : arguments) {
        if (argument.size() > 40) {
            shown.append("<" + QByteArray::number(argument.size()) +
                         " bytes: " + readable({argument.left(8)}) + "...>");
            continue;
        }
        QByteArray text = "\"";
        for (const char byte : argument)
            text += byte >= 0x20 && byte < 0x7f ? QByteArray(1, byte)
                                                : "\\x" + QByteArray::number(uchar(byte), 16);
        shown.append(text + "\"");
    }
    return shown.isEmpty() ? QByteArray("(none)") : shown.join(' ');
}

template <typename T> const T &pick(QRandomGenerator &random, const QList<T> &choices)
{
    return choices.at(int(random.bounded(quint32(choices.size()))));
}

void addGeneratedRows()
{
    QRandomGenerator random(generatorSeed);
    // One character before the switch character, so that the switch is the second one:
    // ASCII, a two-byte UTF-8 character, a byte that is no UTF-8 (one replacement character).
    const QList<QByteArray> prefixes{"/", "-", "+", "x", "\xc3\xb6", "\xff"};
    const QList<QByteArray> saverSwitches{"s", "S"};
    const QList<QByteArray> previewSwitches{"p", "P"};
    // The long s lower-cases to itself, not to "s".
    const QList<QByteArray> otherSwitches{"c", "C", "a", "1", "?", "\xc5\xbf", "\xff"};
    const QList<QByteArray> tails{"", "aver", ":1234", "\xfe", "\xc3\xbc", "creen saver"};
    const QList<QByteArray> extras{
        "", "extra", "/s", "/p", "\xff\xfe", "-window-id", QByteArray(1000, 'y')};
    const QList<std::pair<QByteArray, DesignedEnd>> handles{
        {"HOST", DesignedEnd::PreviewHostGone}, {"HOSTHEX", DesignedEnd::PreviewHostGone},
        {"", DesignedEnd::UsageError},          {"abc", DesignedEnd::UsageError},
        {"-1", DesignedEnd::UsageError},        {"18446744073709551616", DesignedEnd::UsageError},
        {"\xff", DesignedEnd::UsageError},      {"HOST ", DesignedEnd::UsageError}};

    for (int row = 0; row < generatedCount; ++row) {
        const quint32 kind = random.bounded(3u);
        const QList<QByteArray> &switches = kind == 0   ? saverSwitches
                                            : kind == 1 ? previewSwitches
                                                        : otherSwitches;
        Bytes arguments{pick(random, prefixes) + pick(random, switches) + pick(random, tails)};
        DesignedEnd end = kind == 0 ? DesignedEnd::SaverKey : DesignedEnd::SettingsEscape;
        if (kind == 1) {
            const auto &handle = pick(random, handles);
            arguments.append(handle.first);
            end = handle.second;
        }
        for (quint32 extra = random.bounded(3u); extra > 0; --extra)
            arguments.append(pick(random, extras));
        QTest::addRow("generated %d: %s", row, readable(arguments).constData())
            << arguments << end << QStringList() << QString() << QString();
    }
}

} // namespace

void BadCommandLinesTest::initTestCase()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    display = std::make_unique<PrivateDisplay>(QSize(160, 90));
    VERIFY_DISPLAY(*display);
}

void BadCommandLinesTest::cleanupTestCase()
{
    display.reset();
}

void BadCommandLinesTest::endsAsDesigned_data()
{
    QTest::addColumn<Bytes>("arguments");
    QTest::addColumn<DesignedEnd>("end");
    // Changes to the run's environment: "NAME=value" sets, "NAME" removes.
    QTest::addColumn<QStringList>("surroundings");
    // "InputOnly" gives the host window nothing to show a child in.
    QTest::addColumn<QString>("hostKind");
    // A line standard error must have; empty where only the end counts.
    QTest::addColumn<QString>("said");

    const auto add = [](const Bytes &arguments, DesignedEnd end, const QString &said = {}) {
        QTest::newRow(readable(arguments).constData())
            << arguments << end << QStringList() << QString() << said;
    };
    using End = DesignedEnd;
    // Empty arguments.
    add({"", ""}, End::SettingsEscape);
    add({"/s", ""}, End::SaverKey);
    add({"/p", ""}, End::UsageError);
    add({"-window-id", ""}, End::UsageError);
    // As long as the system allows.
    add({QByteArray(longestArgument, 'x')}, End::SettingsEscape);
    add({"/s" + QByteArray(longestArgument - 2, 'x')}, End::SaverKey);
    add({"/p", QByteArray(longestArgument, '1')}, End::UsageError);
    add({"/p", "HOST", QByteArray(longestArgument, 'z')}, End::PreviewHostGone);
    // Not UTF-8: each such byte becomes one replacement character.
    add({"\xffs"}, End::SaverKey);
    add({"/\xff"}, End::SettingsEscape);
    add({"/p", "\xff\xfe"}, End::UsageError);
    // Switches in both cases, with arguments after them; the X screensaver daemons'
    // switches are taken only as they write them.
    add({"/S", "extra", "/p", "123"}, End::SaverKey);
    add({"-P", "HOST", "/s"}, End::PreviewHostGone);
    add({"/C", "/s"}, End::SettingsEscape);
    add({"--window-id", "HOSTHEX", "/s"}, End::PreviewHostGone);
    add({"--ROOT"}, End::SettingsEscape);
    add({"-Window-Id", "HOST"}, End::SettingsEscape);
    // Handles at and beyond the limits of 64-bit integers, and of X's 32-bit ids.
    add({"/p", "18446744073709551615"}, End::UsageError);
    add({"/p", "18446744073709551616"}, End::UsageError);
    add({"/p", "-9223372036854775808"}, End::UsageError);
    add({"/p", "0xFFFFFFFFFFFFFFFF"}, End::UsageError);
    add({"/p", "0x100000000"}, End::UsageError);
    // The largest X id: a window that does not exist, given up after a wait.
    add({"/p", "4294967295"}, End::UsageError);
    add({"/p", "00000000000000000000000000HOST"}, End::PreviewHostGone);
    add({"/p", "+HOST"}, End::UsageError);
    // Still one line on standard error.
    add({"/p", "12\n34"}, End::UsageError);
    add({"/p", "\r\x1b[2K"}, End::UsageError);
    add({"/p", " HOST"}, End::UsageError);
    // The flight's options, at their limits and beyond: a value that cannot be taken ends
    // every mode at once, before anything is shown.
    add({"/s", "--speed", "0.25", "--fps", "10", "--no-battery"}, End::SaverKey);
    add({"--speed", "4", "--fps", "40", "--battery", "/s"}, End::SaverKey);
    add({"-speed", "2", "-fps", "20", "/p", "HOST"}, End::PreviewHostGone);
    add({"/s", "--speed"}, End::UsageError);
    add({"/s", "--speed", "0.2"}, End::UsageError);
    add({"/s", "--speed", "4.01"}, End::UsageError);
    add({"/s", "--speed", "fast"}, End::UsageError);
    add({"/s", "--speed", "inf"}, End::UsageError);
    add({"/s", "--fps", "9"}, End::UsageError);
    add({"/s", "--fps", "41"}, End::UsageError);
    add({"/s", "--fps", "\xff"}, End::UsageError);
    add({"/p", "HOST", "--fps"}, End::UsageError);
    add({"--speed", "0"}, End::UsageError);
    // Given again without a value, or after "=": read as ever.
    add({"/s", "--speed", "2", "--speed"}, End::UsageError);
    add({"/s", "--fps", "20", "--fps"}, End::UsageError);
    add({"/s", "--speed=9"}, End::UsageError);
    add({"/s", "--span=1"}, End::UsageError);
    add({"--speed=2", "--fps=20", "/s"}, End::SaverKey);
    // Options of a host's own are said, and the run goes on; after "--" nothing is an option.
    add({"/s", "--bogus"}, End::SaverKey, "Skyvane: unknown option \"--bogus\", ignored\n");
    add({"--bogus", "-P", "HOST", "-x"}, End::PreviewHostGone,
        "Skyvane: unknown option \"--bogus\", ignored\nSkyvane: unknown option \"-x\", ignored\n");
    add({"/s", "--", "--speed", "0"}, End::SaverKey);
    // The toolkit's own options are its, with their values, never the switch.
    add({"-style", "fusion"}, End::SettingsEscape);
    add({"-reverse", "-session", "/p", "/s"}, End::SaverKey);
    add({"/p", "HOST", "-style"}, End::UsageError);
    addGeneratedRows();

    // No window can be shown: one line why and exit code 1 in every mode, without a core;
    // a preview without an X display to live in is told apart as a preview's error, also
    // where a Wayland compositor would have taken the saver's windows.
    const QList<std::pair<const char *, QStringList>> noWindowSurroundings{
        {"DISPLAY unset", {"DISPLAY"}},
        {"DISPLAY empty", {"DISPLAY="}},
        {"DISPLAY naming no server", {"DISPLAY=:64999"}},
        {"DISPLAY unset, Wayland asked for", {"DISPLAY", "QT_QPA_PLATFORM=wayland"}},
        {"platform offscreen", {"QT_QPA_PLATFORM=offscreen"}},
        {"platform minimal", {"QT_QPA_PLATFORM=minimal"}}};
    for (const auto &[name, surroundings] : noWindowSurroundings) {
        const bool noDisplay = surroundings.first().startsWith(QLatin1String("DISPLAY"));
        for (const Bytes &arguments : {Bytes{"/s"}, Bytes{"/c"}, Bytes{"/p", "HOST"}}) {
            const bool preview = arguments.first() == "/p";
            QTest::addRow("%s: %s", name, readable(arguments).constData())
                << arguments << (noDisplay && preview ? End::UsageError : End::NoWindow)
                << surroundings << QString() << QString();
        }
    }
    QTest::newRow("host window input-only")
        << Bytes{"/p", "HOST"} << End::UsageError << QStringList() << QStringLiteral("InputOnly")
        << QString();
    // The toolkit's platform and display on the command line count as in the environment:
    // the dialog on Wayland without a compositor cannot show; the preview goes to the X
    // display named ("XDISPLAY"), also where the environment asks for Wayland.
    QTest::newRow("-platform wayland, DISPLAY unset")
        << Bytes{"-platform", "wayland"} << End::NoWindow
        << QStringList{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY=none-here")}
        << QString() << QString();
    QTest::newRow("-display, Wayland asked for")
        << Bytes{"-display", "XDISPLAY", "--window-id", "HOST"} << End::PreviewHostGone
        << QStringList{QStringLiteral("DISPLAY=:64999"), QStringLiteral("QT_QPA_PLATFORM=wayland"),
                       QStringLiteral("WAYLAND_DISPLAY=none-here")}
        << QString() << QString();
}

void BadCommandLinesTest::endsAsDesigned()
{
    QFETCH(Bytes, arguments);
    QFETCH(DesignedEnd, end);
    QFETCH(QStringList, surroundings);
    QFETCH(QString, hostKind);
    QFETCH(QString, said);

    HostWindow host(display->name(), QRect(10, 10, 48, 27),
                    hostKind == QLatin1String("InputOnly") ? HostWindow::Kind::InputOnly
                                                           : HostWindow::Kind::Drawable);
    QVERIFY(host.isValid());
    QStringList text;
    for (const QByteArray &argument : arguments)
        text.append(argument == "XDISPLAY" ? display->name() : QString::fromLatin1(argument));
    const QProcessEnvironment environment = withChanges(
        environmentWithoutDaemon(),
        QStringList{QStringLiteral("LANG"), QStringLiteral("LC_ALL=C.UTF-8"),
                    "DISPLAY=" + display->name(), QStringLiteral("QT_QPA_PLATFORM=xcb")} +
            surroundings);

    SkyvaneRun run(QString(), host.substituteInto(text), environment);
    const QString problem = driveToDesignedEnd(end, display->name(), display->x(), run, &host);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(run.standardError().contains(said.toUtf8()), run.standardError().constData());
}

QTEST_GUILESS_MAIN(BadCommandLinesTest)
#include "tst_badcommandlines.moc"
