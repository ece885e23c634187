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

bool readScreensaverDaemonSwitches(CommandLine &commandLine, const QStringList &arguments,
                                   const QString &screensaverWindow)
{
    const QString &first = arguments.at(1);
    if (first == QLatin1String("--window-id") || first == QLatin1String("-window-id")) {
        setPreviewHandle(commandLine, first, arguments.value(2), WindowSystem::Kind::X11);
        return true;
    }
    if (first == QLatin1String("--root") || first == QLatin1String("-root")) {
        if (screensaverWindow.isEmpty()) {
            commandLine.mode = CommandLine::Mode::Preview;
            commandLine.previewInRootWindow = true;
        } else {
            setPreviewHandle(commandLine, QStringLiteral("XSCREENSAVER_WINDOW"), screensaverWindow,
                             WindowSystem::Kind::X11);
        }
        return true;
    }
    return false;
}

// The option's name without its one or two dashes; empty for anything else.
QString optionName(const QString &argument)
{
    if (argument.startsWith(QLatin1String("--")))
        return argument.mid(2);
    return argument.startsWith(QLatin1Char('-')) ? argument.mid(1) : QString();
}

// Reads the value that follows an option, or says what the option takes.
template <typename Value, typename FromText>
void readOptionValue(CommandLine &commandLine, const QString &option, const QString *text,
                     const QString &range, FromText fromText, std::optional<Value> &value)
{
    if (text)
        value = fromText(*text);
    if (value || !commandLine.optionProblem.isEmpty())
        return;
    commandLine.optionProblem =
        text ? QStringLiteral("%1 takes %2, not \"%3\"").arg(option, range, printable(*text))
             : QStringLiteral("%1 takes %2, and none is given").arg(option, range);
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

// Takes the options out of arguments, wherever they stand, and notes what they set.
QStringList readOptions(CommandLine &commandLine, const QStringList &allArguments)
{
    QStringList rest = allArguments.mid(0, 1);
    for (int i = 1; i < allArguments.size(); ++i) {
        const QString &argument = allArguments.at(i);
        const QString name = optionName(argument);
        const QString *value = i + 1 < allArguments.size() ? &allArguments.at(i + 1) : nullptr;
        if (name == QLatin1String("span")) {
            commandLine.spanScreens = true;
        } else if (name == QLatin1String("battery") || name == QLatin1String("no-battery")) {
            commandLine.slowerOnBattery = name == QLatin1String("battery");
        } else if (name == QLatin1String("speed") || name == QLatin1String("fps") ||
                   name == QLatin1String("idle")) {
            readValueOption(commandLine, name, argument, value);
            ++i;
        } else {
            rest.append(argument);
        }
    }
    return rest;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &allArguments, WindowSystem::Kind windowSystem,
                               const QString &screensaverWindow)
{
    CommandLine commandLine;
    // Options come anywhere, as X screensaver daemons pass a hack's options; the switches
    // are read from what is left.
    const QStringList arguments = readOptions(commandLine, allArguments);
    // The watch starts the saver itself, with the switch it needs.
    if (commandLine.idleSeconds) {
        commandLine.mode = Mode::IdleWatch;
        return commandLine;
    }
    if (arguments.size() < 2)
        return commandLine;
    if (windowSystem == WindowSystem::Kind::X11 &&
        readScreensaverDaemonSwitches(commandLine, arguments, screensaverWindow))
        return commandLine;
    if (arguments.at(1).size() < 2)
        return commandLine;
    const QChar modeCharacter = arguments.at(1).at(1).toLower();
    if (modeCharacter == QLatin1Char('s'))
        commandLine.mode = Mode::Saver;
    else if (modeCharacter == QLatin1Char('p'))
        setPreviewHandle(commandLine, arguments.at(1), arguments.value(2), windowSystem);
    return commandLine;
}
