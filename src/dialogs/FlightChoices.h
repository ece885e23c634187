#pragma once

#include "SaverSettings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// The settings dialog's controls for the flight: its speed, its frame rate and the battery
// box. Each change is told at once, so that the dialog's own clouds show it before the
// choice is kept.
class FlightChoices : public QWidget {
    Q_OBJECT

public:
    FlightChoices(const SaverSettings::Choices &stored, QWidget *parent = nullptr);

    // stored with what the controls now say in place of the flight's values.
    SaverSettings::Choices chosen(SaverSettings::Choices stored) const;

signals:
    void speedChanged(double speed);
    void frameRateChanged(int framesPerSecond);

private:
    double speed() const;
    void showSpeed();

    QSlider *speedSlider;
    QLabel *speedValueLabel;
    QComboBox *frameRateComboBox;
    QCheckBox *batteryCheckBox;
    // A stored speed between the slider's positions is kept unless the slider is moved.
    double storedSpeed;
};
