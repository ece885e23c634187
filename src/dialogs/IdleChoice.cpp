#include "IdleChoice.h"

#include "SaverSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSpinBox>

namespace {
// What a first tick offers: a common screensaver delay.
constexpr int firstOfferedMinutes = 10;
} // namespace

IdleChoice::IdleChoice(int minutes, QWidget *parent) : QWidget(parent)
{
    startCheckBox = new QCheckBox(tr("Start after"), this);
    startCheckBox->setObjectName(QStringLiteral("idleCheckBox"));
    startCheckBox->setChecked(minutes > 0);
    minutesSpinBox = new QSpinBox(this);
    minutesSpinBox->setObjectName(QStringLiteral("idleMinutesSpinBox"));
    minutesSpinBox->setRange(1, SaverSettings::longestIdleMinutes);
    minutesSpinBox->setValue(minutes > 0 ? minutes : firstOfferedMinutes);
    minutesSpinBox->setSuffix(tr(" minutes without input"));
    minutesSpinBox->setEnabled(minutes > 0);
    connect(startCheckBox, &QCheckBox::toggled, minutesSpinBox, &QSpinBox::setEnabled);
    // A name for screen readers: the box's text is only the start of the sentence.
    startCheckBox->setAccessibleName(tr("Start after N minutes without input"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(startCheckBox);
    layout->addWidget(minutesSpinBox);
    layout->addStretch();
}

int IdleChoice::minutes() const
{
    return startCheckBox->isChecked() ? minutesSpinBox->value() : 0;
}
