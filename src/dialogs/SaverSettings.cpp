#include "SaverSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCodec>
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

// The program writes about 120 bytes; this leaves room for any comments a user adds. A
// larger file is no settings of the program's, and reading it would hold up the start.
constexpr qint64 largestSettingsBytes = 64 * 1024;

// Where the toolkit keeps a user's settings of this name.
QString settingsFilePath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Skyvane\\Skyvane");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Skyvane/Skyvane.conf");
#endif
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
    const QFileInfo file(settingsFilePath());
    for (QFileInfo directory(file.path()); !directory.isRoot();
         directory = QFileInfo(directory.path()))
        if (directory.exists() && !directory.isDir())
            return QStringLiteral("%1 is not a directory").arg(directory.filePath());
    if (file.isSymLink() && !file.exists())
        return QStringLiteral("%1 is a symbolic link to nothing").arg(file.filePath());
    if (file.exists() && !file.isFile())
        return QStringLiteral("%1 is not a regular file").arg(file.filePath());
    return {};
#endif
}

// Why the settings file, a regular file or none, cannot be read as settings the program
// wrote; empty where it can. The toolkit's reader takes any bytes: text in another encoding
// gave keys it never knew, and a file rewritten from them kept those too.
QString contentProblem()
{
#ifdef Q_OS_WIN
    return {};
#else
    QFile file(settingsFilePath());
    if (!file.exists())
        return {};
    if (file.size() > largestSettingsBytes)
        return QStringLiteral("it holds %1 bytes, where Skyvane writes a few lines")
            .arg(file.size());
    // One that cannot be opened reads as nothing stored; storing says why.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(content.constData(), content.size(), &state);
    if (content.contains('\0') || state.invalidChars > 0)
        return QStringLiteral("it is not text in UTF-8");
    if (QSettings(file.fileName(), QSettings::IniFormat).status() == QSettings::FormatError)
        return QStringLiteral("the settings reader cannot parse it");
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
    // The reader takes a value with a comma in it ("1,5") for a list.
    const QString text = value.type() == QVariant::StringList
                             ? value.toStringList().join(QLatin1Char(','))
                             : value.toString();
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
    const QString unreadable = contentProblem();
    if (!unreadable.isEmpty()) {
        say(QStringLiteral("%1 is not a settings file Skyvane can read (%2): the defaults "
                           "count, and the file is left as it is unless the settings dialog "
                           "stores new ones")
                .arg(settingsFilePath(), unreadable));
        return defaults;
    }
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
    // A file that cannot be read as settings is kept aside, whole, under a name of its own:
    // the new settings are written in a file of their own, not merged into it.
    const QString unreadable = problem.isEmpty() ? contentProblem() : QString();
    QString keptAs;
    if (!unreadable.isEmpty()) {
        const QString path = settingsFilePath();
        keptAs = path + QStringLiteral(".unreadable");
        for (int number = 2; QFileInfo::exists(keptAs); ++number)
            keptAs = path + QStringLiteral(".unreadable.%1").arg(number);
        if (!QFile::rename(path, keptAs))
            problem = QStringLiteral("%1 cannot be read as settings (%2) nor moved aside")
                          .arg(path, unreadable);
    }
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
    else if (!keptAs.isEmpty())
        say(QStringLiteral("%1 could not be read as settings (%2): it is kept as %3, and the "
                           "settings chosen are stored in a new %1")
                .arg(settingsFilePath(), unreadable, keptAs));
    return problem;
}
