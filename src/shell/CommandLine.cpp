#include "CommandLine.h"

#include "SaverSettings.h"

#include <algorithm>
#include <limits>

namespace {

bool isDigit(QChar character, int base)
{
    const char16_t code = character.unicode();
    if (code >= u'0' && code <= u'9')
        return true;
    return base == 16 && ((code >= u'a' && code <= u'f') || (code >= u'A' && code <= u'F'));
}

// Decimal digits only, or on X11 also "0x" and hexadecimal digits, as X tools print
// window ids. No sign and no spaces: QString's own conversion would accept both.
// 0 for anything else, and for values no window handle of that system can take.
WindowSystem::Handle parseHandle(const QString &text, WindowSystem::Kind windowSystem)
{
    const bool x11 = windowSystem == WindowSystem::Kind::X11;
    const bool hexadecimal = x11 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const int base = hexadecimal ? 16 : 10;
    const QStringRef digits = text.midRef(hexadecimal ? 2 : 0);
    if (digits.isEmpty())
        return 0;
    for (const QChar character : digits) {
        if (!isDigit(character, base))
            return 0;
    }
    bool converted = false;
    const qulonglong value = digits.toULongLong(&converted, base);
    const qulonglong largest =
        x11 ? std::numeric_limits<quint32>::max() : std::numeric_limits<quint64>::max();
    return converted && value <= largest ? value : 0;
}

// Handle text as one line of a message: a control character in it (a newline from a
// careless script) would break the line, or hide what came before.
QString printable(const QString &text)
{
    QString shown;
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += character;
    }
    return shown;
}

// Sets the preview's host from handle text that came from source (a switch or a variable).
void setPreviewHandle(CommandLine &commandLine, const QString &source, const QString &text,
                      WindowSystem::Kind windowSystem)
{
    commandLine.mode = CommandLine::Mode::Preview;
    commandLine.previewHandle = printable(text);
    commandLine.previewWindow = parseHandle(text, windowSystem);
    if (commandLine.previewWindow != 0)
        return;
    const QString expected = windowSystem == WindowSystem::Kind::X11
                                 ? QStringLiteral("a decimal number, or hexadecimal after 0x")
                                 : QStringLiteral("a decimal number");
    commandLine.previewProblem =
        text.isEmpty()
            ? QStringLiteral("%1 needs the handle of the window to show the preview in (%2)")
                  .arg(source, expected)
            : QStringLiteral("%1 gives \"%2\", which is no window handle (%3 above 0)")
                  .arg(source, commandLine.previewHandle, expected);
}

bool isScreensaverDaemonSwitch(const QString &argument, WindowSystem::Kind windowSystem)
{
    return windowSystem == WindowSystem::Kind::X11 &&
           (argument == QLatin1String("--window-id") || argument == QLatin1String("-window-id") ||
            argument == QLatin1String("--root") || argument == QLatin1String("-root"));
}

// "--window-id ID" or "--root" (each also with one dash), followed by next.
void readScreensaverDaemonSwitch(CommandLine &commandLine, const QString &daemonSwitch,
                                 const QString &next, const QString &screensaverWindow)
{
    if (daemonSwitch.endsWith(QLatin1String("window-id"))) {
        setPreviewHandle(commandLine, daemonSwitch, next, WindowSystem::Kind::X11);
    } else if (screensaverWindow.isEmpty()) {
        commandLine.mode = CommandLine::Mode::Preview;
        commandLine.previewInRootWindow = true;
    } else {
        setPreviewHandle(commandLine, QStringLiteral("XSCREENSAVER_WINDOW"), screensaverWindow,
                         WindowSystem::Kind::X11);
    }
}

// An argument written as an option: "-name" or "--name", either also as "-name=value".
struct WrittenOption {
    // The option as written, without "=value".
    QString written;
    QString name;
    std::optional<QString> attachedValue;
};

std::optional<WrittenOption> writtenOption(const QString &argument)
{
    if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')) ||
        argument == QLatin1String("--"))
        return std::nullopt;
    WrittenOption option;
    const int equals = argument.indexOf(QLatin1Char('='));
    option.written = equals < 0 ? argument : argument.left(equals);
    option.name = option.written.mid(option.written.startsWith(QLatin1String("--")) ? 2 : 1);
    if (equals >= 0)
        option.attachedValue = argument.mid(equals + 1);
    return option;
}

// The toolkit's own options in Qt 5.15 (its core, GUI and widgets modules and its X11
// platform), which it takes out of the arguments with the value that follows, if any. They
// are the toolkit's wherever they stand before "--", also where they look like a switch
// ("-style", "-platform"), and only the toolkit is given them.
struct ToolkitOption {
    const char *name;
    bool takesValue;
    bool x11Only;
};

constexpr ToolkitOption toolkitOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowtitle", true, false},
    {"qwindowicon", true, false},
    {"session", true, false},
    {"style", true, false},
    {"stylesheet", true, false},
    {"qmljsdebugger", true, false},
    {"reverse", false, false},
    {"testability", false, false},
    {"widgetcount", false, false},
    {"display", true, true},
    {"name", true, true},
    {"visual", true, true},
    {"geometry", true, true},
    {"title", true, true},
    {"icon", true, true},
    {"nograb", false, true},
    {"dograb", false, true},
};

const ToolkitOption *toolkitOption(const QString &name, WindowSystem::Kind windowSystem)
{
    for (const ToolkitOption &option : toolkitOptions) {
        if (name == QLatin1String(option.name) &&
            (!option.x11Only || windowSystem == WindowSystem::Kind::X11))
            return &option;
    }
    return nullptr;
}

// The first mistake on the command line is the one said.
void noteProblem(CommandLine &commandLine, const QString &problem)
{
    if (commandLine.optionProblem.isEmpty())
        commandLine.optionProblem = problem;
}

// Reads the value that follows an option, or says what the option takes.
template <typename Value, typename FromText>
void readOptionValue(CommandLine &commandLine, const QString &option, const QString *text,
                     const QString &range, FromText fromText, std::optional<Value> &value)
{
    // A value that cannot be taken is a mistake also where the option was given before.
    const std::optional<Value> read = text ? fromText(*text) : std::nullopt;
    if (read)
        value = read;
    if (read)
        return;
    noteProblem(commandLine,
                text
                    ? QStringLiteral("%1 takes %2, not \"%3\"").arg(option, range, printable(*text))
                    : QStringLiteral("%1 takes %2, and none is given").arg(option, range));
}

// A whole number of seconds the idle watch can take, in decimal digits alone.
std::optional<int> idleSecondsFrom(const QString &text)
{
    bool converted = false;
    const int seconds = text.toInt(&converted);
    const bool digitsOnly = std::all_of(text.begin(), text.end(),
                                        [](QChar character) { return isDigit(character, 10); });
    if (!converted || !digitsOnly || seconds < CommandLine::shortestIdleSeconds ||
        seconds > CommandLine::longestIdleSeconds)
        return std::nullopt;
    return seconds;
}

// "--speed X", "--fps N" or "--idle SECONDS" (named by name, written as option): the value
// that follows.
void readValueOption(CommandLine &commandLine, const QString &name, const QString &option,
                     const QString *text)
{
    using namespace SaverSettings;
    if (name == QLatin1String("idle"))
        readOptionValue(commandLine, option, text,
                        QStringLiteral("a whole number of seconds from %1 to %2")
                            .arg(CommandLine::shortestIdleSeconds)
                            .arg(CommandLine::longestIdleSeconds),
                        idleSecondsFrom, commandLine.idleSeconds);
    else if (name == QLatin1String("speed"))
        readOptionValue(
            commandLine, option, text,
            QStringLiteral("a number from %1 to %2").arg(slowestSpeed).arg(fastestSpeed), speedFrom,
            commandLine.speed);
    else
        readOptionValue(commandLine, option, text,
                        QStringLiteral("a whole number of frames a second from %1 to %2")
                            .arg(fewestFramesPerSecond)
                            .arg(mostFramesPerSecond),
                        framesPerSecondFrom, commandLine.framesPerSecond);
}

bool isProgramFlag(const QString &name)
{
    return name == QLatin1String("span") || name == QLatin1String("battery") ||
           name == QLatin1String("no-battery");
}

bool isProgramValueOption(const QString &name)
{
    return name == QLatin1String("speed") || name == QLatin1String("fps") ||
           name == QLatin1String("idle");
}

// The toolkit's option name with its value (null where it takes none).
void readToolkitOption(CommandLine &commandLine, const QString &name, const QString *value)
{
    // The platform and the X display count for the whole run: the program chooses its
    // window system and makes X connections of its own by them, as the toolkit does.
    if (name == QLatin1String("platform")) {
        commandLine.platform = *value;
    } else if (name == QLatin1String("display")) {
        commandLine.display = *value;
    } else {
        commandLine.toolkitArguments << QLatin1Char('-') + name;
        if (value)
            commandLine.toolkitArguments << *value;
    }
}

// An argument that is not an option: maybeOption where it looks like one (before "--").
struct Plain {
    QString text;
    bool maybeOption = false;
};

// Takes the program's and the toolkit's options out of the arguments, each with its value,
// wherever they stand before "--", and notes what they set; what is left, in order.
QVector<Plain> readOptions(CommandLine &commandLine, const QStringList &allArguments,
                           WindowSystem::Kind windowSystem)
{
    QVector<Plain> rest;
    for (int i = 1; i < allArguments.size(); ++i) {
        const QString &argument = allArguments.at(i);
        if (argument == QLatin1String("--")) {
            for (const QString &after : allArguments.mid(i + 1))
                rest.append({after, false});
            break;
        }
        const std::optional<WrittenOption> option = writtenOption(argument);
        const ToolkitOption *ofToolkit =
            option ? toolkitOption(option->name, windowSystem) : nullptr;
        const bool takesValue =
            option && (isProgramValueOption(option->name) || (ofToolkit && ofToolkit->takesValue));
        if (!option || (!ofToolkit && !takesValue && !isProgramFlag(option->name))) {
            rest.append({argument, option.has_value()});
            continue;
        }
        if (!takesValue && option->attachedValue) {
            noteProblem(commandLine, QStringLiteral("%1 takes no value, not \"%2\"")
                                         .arg(option->written, printable(*option->attachedValue)));
            continue;
        }
        // The value is taken whatever it looks like, as the toolkit takes its own.
        const QString *value = nullptr;
        if (option->attachedValue)
            value = &*option->attachedValue;
        else if (takesValue && i + 1 < allArguments.size())
            value = &allArguments.at(++i);
        if (ofToolkit && takesValue && !value)
            noteProblem(commandLine,
                        QStringLiteral("%1 takes a value, and none is given").arg(option->written));
        else if (ofToolkit)
            readToolkitOption(commandLine, option->name, value);
        else if (takesValue)
            readValueOption(commandLine, option->name, option->written, value);
        else if (option->name == QLatin1String("span"))
            commandLine.spanScreens = true;
        else
            commandLine.slowerOnBattery = option->name == QLatin1String("battery");
    }
    return rest;
}

bool isHostsOwnOption(const Plain &argument, WindowSystem::Kind windowSystem)
{
    return argument.maybeOption && argument.text.startsWith(QLatin1String("--")) &&
           !isScreensaverDaemonSwitch(argument.text, windowSystem);
}

// The switch that chooses the mode, as screensaver hosts pass it (only its second character
// counts), followed by next. True where next is the preview's handle.
bool readSwitch(CommandLine &commandLine, const QString &modeSwitch, const QString &next,
                WindowSystem::Kind windowSystem, const QString &screensaverWindow)
{
    if (isScreensaverDaemonSwitch(modeSwitch, windowSystem)) {
        readScreensaverDaemonSwitch(commandLine, modeSwitch, next, screensaverWindow);
        return modeSwitch.endsWith(QLatin1String("window-id"));
    }
    if (modeSwitch.size() < 2)
        return false;
    const QChar modeCharacter = modeSwitch.at(1).toLower();
    if (modeCharacter == QLatin1Char('s'))
        commandLine.mode = CommandLine::Mode::Saver;
    if (modeCharacter != QLatin1Char('p'))
        return false;
    setPreviewHandle(commandLine, modeSwitch, next, windowSystem);
    return true;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &allArguments, WindowSystem::Kind windowSystem,
                               const QString &screensaverWindow)
{
    CommandLine commandLine;
    // Options come anywhere, as X screensaver daemons pass a hack's options; the switch is
    // read from what is left.
    const QVector<Plain> rest = readOptions(commandLine, allArguments, windowSystem);
    // An unknown word of two dashes is a host's own option, never the switch; a word of one
    // dash is the switch where it comes first ("-s"), and an unknown option after it.
    int at = 0;
    for (; at < rest.size() && isHostsOwnOption(rest.at(at), windowSystem); ++at)
        commandLine.unknownOptions << printable(rest.at(at).text);
    if (at < rest.size()) {
        // The preview's handle is taken whatever it looks like: "-5" too.
        const bool handleTaken = readSwitch(commandLine, rest.at(at).text, rest.value(at + 1).text,
                                            windowSystem, screensaverWindow);
        at += handleTaken ? 2 : 1;
    }
    for (; at < rest.size(); ++at) {
        if (rest.at(at).maybeOption)
            commandLine.unknownOptions << printable(rest.at(at).text);
    }
    // The watch starts the saver itself, with the switch it needs.
    if (commandLine.idleSeconds)
        commandLine.mode = Mode::IdleWatch;
    return commandLine;
}
