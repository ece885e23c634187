#include "FlightChoices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <cmath>
#include <set>

namespace {

// The slider moves on the speed's logarithm, in hundredths of a doubling: 1x stands in the
// middle, as far from a quarter as from four times the pace.
constexpr int positionsPerDoubling = 100;

int positionOf(double speed)
{
    return int(std::lround(std::log2(speed) * positionsPerDoubling));
}

double speedAt(int position)
{
    return std::exp2(double(position) / positionsPerDoubling);
}

// The frame rates offered, most first.
const int offeredFramesPerSecond[] = {40, 30, 20, 10};

} // namespace

FlightChoices::FlightChoices(const SaverSettings::Choices &stored, QWidget *parent)
    : QWidget(parent), storedSpeed(stored.speed)
{
    speedSlider = new QSlider(Qt::Horizontal, this);
    speedSlider->setObjectName(QStringLiteral("speedSlider"));
    speedSlider->setRange(positionOf(SaverSettings::slowestSpeed),
                          positionOf(SaverSettings::fastestSpeed));
    // An arrow key changes the pace by a fifth or so, Page Up or Down doubles or halves it.
    speedSlider->setSingleStep(positionsPerDoubling / 4);
    speedSlider->setPageStep(positionsPerDoubling);
    speedSlider->setTickInterval(positionsPerDoubling);
    speedSlider->setTickPosition(QSlider::TicksBelow);
    speedSlider->setValue(positionOf(storedSpeed));
    speedValueLabel = new QLabel(this);
    speedValueLabel->setObjectName(QStringLiteral("speedValueLabel"));
    // Room for the widest value, so that the slider keeps its length as the value changes.
    speedValueLabel->setMinimumWidth(
        speedValueLabel->fontMetrics().horizontalAdvance(QStringLiteral("0.00\u00d7")));
    speedValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showSpeed();
    connect(speedSlider, &QSlider::valueChanged, this, [this] {
        showSpeed();
        emit speedChanged(speed());
    });

    frameRateComboBox = new QComboBox(this);
    frameRateComboBox->setObjectName(QStringLiteral("frameRateComboBox"));
    // A stored rate that the dialog does not offer is kept as a choice of its own.
    std::set<int, std::greater<int>> rates(std::begin(offeredFramesPerSecond),
                                           std::end(offeredFramesPerSecond));
    rates.insert(stored.framesPerSecond);
    for (const int rate : rates)
        frameRateComboBox->addItem(tr("At most %1 frames a second").arg(rate), rate);
    frameRateComboBox->setCurrentIndex(frameRateComboBox->findData(stored.framesPerSecond));
    connect(frameRateComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { emit frameRateChanged(frameRateComboBox->currentData().toInt()); });

    batteryCheckBox = new QCheckBox(tr("Half the frame rate on battery"), this);
    batteryCheckBox->setObjectName(QStringLiteral("batteryCheckBox"));
    batteryCheckBox->setChecked(stored.slowerOnBattery);

    auto *speedRow = new QHBoxLayout;
    speedRow->addWidget(speedSlider);
    speedRow->addWidget(speedValueLabel);
    auto *layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(tr("Speed:"), speedRow);
    layout->addRow(tr("Frame rate:"), frameRateComboBox);
    layout->addRow(batteryCheckBox);
}

SaverSettings::Choices FlightChoices::chosen(SaverSettings::Choices stored) const
{
    stored.speed = speed();
    stored.framesPerSecond = frameRateComboBox->currentData().toInt();
    stored.slowerOnBattery = batteryCheckBox->isChecked();
    return stored;
}

double FlightChoices::speed() const
{
    const int position = speedSlider->value();
    return position == positionOf(storedSpeed) ? storedSpeed : speedAt(position);
}

void FlightChoices::showSpeed()
{
    speedValueLabel->setText(QLocale().toString(speed(), 'f', 2) + QChar(0x00d7));
}
