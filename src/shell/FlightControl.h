#pragma once

#include "SaverSettings.h"

#include <QObject>
#include <QPointer>
#include <vector>

class QtCloud;

// Gives every cloud view of a run the user's speed and frame rate, and halves the frame rate
// while the computer runs on battery, where the user asked for that.
class FlightControl : public QObject {
    Q_OBJECT

public:
    explicit FlightControl(const SaverSettings::Choices &choices);

    // The view follows the flight's settings from now on, for as long as it lives.
    void steer(QtCloud *view);

private:
    int framesPerSecond() const;
    void apply(QtCloud *view) const;

    const SaverSettings::Choices choices;
    bool onBattery = false;
    std::vector<QPointer<QtCloud>> views;
};
