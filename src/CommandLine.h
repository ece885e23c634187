#pragma once

#include <QString>
#include <QStringList>

// What one start of the executable asks for, read the way screensaver hosts pass it:
// only the second character of the first argument counts ("/s", "-S", "/saver" ...).
struct CommandLine {
    enum class Mode { Saver, Preview, Settings };

    Mode mode = Mode::Settings;
    QString previewHandle; // the host window's handle text, in preview mode

    static CommandLine parse(const QStringList &arguments);
};
