#include "SaverSettings.h"

#include <QSettings>

namespace {

const QString spanScreensKey = QStringLiteral("spanScreens");

// The application object carries no organisation name: the settings name their place.
QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Skyvane"),
                     QStringLiteral("Skyvane"));
}

} // namespace

bool SaverSettings::spanScreens()
{
    return userSettings().value(spanScreensKey, false).toBool();
}

void SaverSettings::setSpanScreens(bool span)
{
    userSettings().setValue(spanScreensKey, span);
}
