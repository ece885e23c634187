#pragma once

#include <functional>

// Whether the computer runs on battery. Linux: UPower's OnBattery on the system bus, asked
// again whenever UPower comes (late, or back after a restart); no system bus or no UPower
// counts as mains power. Windows: the system's power status.
namespace PowerSource {

// Calls changed, on the thread that runs the event loop, with the state once it is known
// and again at every change, for the rest of the run. Never waits: a slow, missing or hung
// bus or service leaves the state at mains power until it answers.
void watch(std::function<void(bool onBattery)> changed);

} // namespace PowerSource
