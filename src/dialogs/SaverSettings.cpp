#include "SaverSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

namespace {

const QString spanScreensKey = QStringLiteral("spanScreens");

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

} // namespace

bool SaverSettings::spanScreens()
{
    const QString problem = placeProblem();
    if (!problem.isEmpty()) {
        // Read once per run: said once.
        say(QStringLiteral("the settings cannot be read: %1").arg(problem));
        return false;
    }
    if (!anythingStored())
        return false;
    const std::unique_ptr<QSettings> settings = userSettings();
    const QVariant value = settings->value(spanScreensKey);
    if (!value.isValid())
        return false;
    const QString text = value.toString();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    say(QStringLiteral("%1=%2 in %3 is not a value Skyvane writes: it counts as false")
            .arg(spanScreensKey, text, settings->fileName()));
    return false;
}

QString SaverSettings::setSpanScreens(bool span)
{
    QString problem = placeProblem();
    if (problem.isEmpty()) {
        const std::unique_ptr<QSettings> settings = userSettings();
        settings->setValue(spanScreensKey, span);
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
