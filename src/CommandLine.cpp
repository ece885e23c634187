/*
 * Sets the mode from the first switch; any other letter, or none, leaves the settings default.
 */
#include "CommandLine.h"

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine commandLine;
    if (arguments.size() < 2 || arguments.at(1).size() < 2)
        return commandLine;
    const QChar modeCharacter = arguments.at(1).at(1).toLower();
    if (modeCharacter == QLatin1Char('s')) {
        commandLine.mode = Mode::Saver;
    } else if (modeCharacter == QLatin1Char('p')) {
        commandLine.mode = Mode::Preview;
        // value() yields an empty string when no handle follows the switch.
        commandLine.previewHandle = arguments.value(2);
    }
    return commandLine;
}
