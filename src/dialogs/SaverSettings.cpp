#include "SaverSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

namespace {

const QString spanScreensKey = QStringLiteral("spanScreens");
const QString speedKey = QStringLiteral("speed");
const QString framesPerSecondKey = QStringLiteral("framesPerSecond");
const QString slowerOnBatteryKey = QStringLiteral("slowerOnBattery");
const QString idleMinutesKey = QStringLiteral("idleMinutes");

void say(const QString &line)
{
    std::fprintf(stderr, "Skyvane: %s\n", qUtf8Printable(line));
}

// The application object carries no organisation name: the settings name their place.
std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Skyvane"), QStringLiteral("Skyvane"));
}

// Why the settings cannot be kept in their file at all; empty where they can. Asked before
// the settings are opened, which reads the file at once: a named pipe would hold the
// program there for good.
QString placeProblem()
{
#ifdef Q_OS_WIN
    // The registry: no file to be mistaken.
    return {};
#else
    // Without a home the toolkit would keep them under the file system's root.
    if (!QDir::isAbsolutePath(qEnvironmentVariable("XDG_CONFIG_HOME")) &&
        !QDir::isAbsolutePath(qEnvironmentVariable("HOME")))
        return QStringLiteral("no home directory is known (HOME is not set)");
    // Where the toolkit keeps a user's settings of this name.
    const QFileInfo file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Skyvane/Skyvane.conf"));
    if (file.isSymLink() && !file.exists())
        return QStringLiteral("%1 is a symbolic link to nothing").arg(file.filePath());
    if (file.exists() && !file.isFile())
        return QStringLiteral("%1 is not a regular file").arg(file.filePath());
    return {};
#endif
}

// Whether anything was ever stored. On Windows opening the settings makes their registry
// key even to read them: a saver that only ran would leave a key behind.
bool anythingStored()
{
#ifdef Q_OS_WIN
    const QSettings software(QStringLiteral("HKEY_CURRENT_USER\\Software"),
                             QSettings::NativeFormat);
    if (!software.childGroups().contains(QStringLiteral("Skyvane")))
        return false;
    const QSettings company(QStringLiteral("HKEY_CURRENT_USER\\Software\\Skyvane"),
                            QSettings::NativeFormat);
    return company.childGroups().contains(QStringLiteral("Skyvane"));
#else
    return true;
#endif
}

// Reads one stored value with fromText, or gives fallback and says why.
template <typename Value, typename FromText>
Value readValue(const QSettings &settings, const QString &key, Value fallback, FromText fromText)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    const QString text = value.toString();
    if (const std::optional<Value> read = fromText(text))
        return *read;
    say(QStringLiteral("%1=%2 in %3 is not a value Skyvane writes: it counts as %4")
            .arg(key, text, settings.fileName(), QVariant(fallback).toString()));
    return fallback;
}

std::optional<bool> booleanFrom(const QString &text)
{
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    return std::nullopt;
}

} // namespace

std::optional<double> SaverSettings::speedFrom(const QString &text)
{
    bool isNumber = false;
    // XScreenSaver's settings write the slider's value in the user's locale: "1,5" there.
    const double speed =
        QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&isNumber);
    // Not a range check alone: NaN passes no comparison.
    if (isNumber && speed >= slowestSpeed && speed <= fastestSpeed)
        return speed;
    return std::nullopt;
}

std::optional<int> SaverSettings::framesPerSecondFrom(const QString &text)
{
    bool isNumber = false;
    const int framesPerSecond = text.toInt(&isNumber);
    if (isNumber && framesPerSecond >= fewestFramesPerSecond &&
        framesPerSecond <= mostFramesPerSecond)
        return framesPerSecond;
    return std::nullopt;
}

std::optional<int> SaverSettings::idleMinutesFrom(const QString &text)
{
    bool isNumber = false;
    const int minutes = text.toInt(&isNumber);
    if (isNumber && minutes >= 0 && minutes <= longestIdleMinutes)
        return minutes;
    return std::nullopt;
}

SaverSettings::Choices SaverSettings::stored()
{
    const Choices defaults;
    const QString problem = placeProblem();
    if (!problem.isEmpty()) {
        // Read once per run: said once.
        say(QStringLiteral("the settings cannot be read: %1").arg(problem));
        return defaults;
    }
    if (!anythingStored())
        return defaults;
    const std::unique_ptr<QSettings> settings = userSettings();
    Choices choices;
    choices.spanScreens = readValue(*settings, spanScreensKey, defaults.spanScreens, booleanFrom);
    choices.speed = readValue(*settings, speedKey, defaults.speed, speedFrom);
    choices.framesPerSecond =
        readValue(*settings, framesPerSecondKey, defaults.framesPerSecond, framesPerSecondFrom);
    choices.slowerOnBattery =
        readValue(*settings, slowerOnBatteryKey, defaults.slowerOnBattery, booleanFrom);
    choices.idleMinutes =
        readValue(*settings, idleMinutesKey, defaults.idleMinutes, idleMinutesFrom);
    return choices;
}

QString SaverSettings::store(const Choices &choices)
{
    QString problem = placeProblem();
    if (problem.isEmpty()) {
        const std::unique_ptr<QSettings> settings = userSettings();
        settings->setValue(spanScreensKey, choices.spanScreens);
        // As text, which reads back alike from a file and from the registry.
        settings->setValue(speedKey, QString::number(choices.speed));
        settings->setValue(framesPerSecondKey, choices.framesPerSecond);
        settings->setValue(slowerOnBatteryKey, choices.slowerOnBattery);
        settings->setValue(idleMinutesKey, choices.idleMinutes);
        settings->sync();
        if (settings->status() != QSettings::NoError)
            problem = QStringLiteral("%1 cannot be written (no permission, or a read-only "
                                     "file system)")
                          .arg(settings->fileName());
    }
    if (!problem.isEmpty())
        say(QStringLiteral("the settings are not stored: %1").arg(problem));
    return problem;
}
