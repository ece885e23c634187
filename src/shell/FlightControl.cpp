/*
 * Gives each steered view the run's speed and frame rate at once, and again to the views still
 * alive when the power source reports. Weak pointers let a view be destroyed without telling this
 * object.
 */
#include "FlightControl.h"

#include "PowerSource.h"
#include "QtCloud.h"

#include <algorithm>

FlightControl::FlightControl(const SaverSettings::Choices &choices) : choices(choices)
{
    // Without this choice onBattery stays false, so the full rate holds.
    if (!choices.slowerOnBattery)
        return;
    // The power source is watched for the rest of the run; this object may go before it.
    PowerSource::watch([control = QPointer<FlightControl>(this)](bool battery) {
        if (!control)
            return;
        control->onBattery = battery;
        for (const QPointer<QtCloud> &view : control->views)
            if (view)
                control->apply(view);
    });
}

void FlightControl::steer(QtCloud *view)
{
    views.erase(std::remove_if(views.begin(), views.end(),
                               [](const QPointer<QtCloud> &gone) { return gone.isNull(); }),
                views.end());
    views.emplace_back(view);
    apply(view);
}

int FlightControl::framesPerSecond() const
{
    // Whole-number division: a choice of 25 gives 12 on battery.
    return onBattery ? choices.framesPerSecond / 2 : choices.framesPerSecond;
}

void FlightControl::apply(QtCloud *view) const
{
    view->setSpeed(choices.speed);
    view->setFrameRate(framesPerSecond());
}
