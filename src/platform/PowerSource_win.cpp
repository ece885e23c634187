#include "PowerSource.h"

#include "PowerBroadcasts_win.h"

#include <memory>

namespace {

// Unknown (255) or no status counts as mains power.
bool runsOnBattery()
{
    SYSTEM_POWER_STATUS status{};
    return GetSystemPowerStatus(&status) && status.ACLineStatus == 0;
}

} // namespace

void PowerSource::watch(std::function<void(bool onBattery)> changed)
{
    auto lastReported = std::make_shared<bool>(runsOnBattery());
    PowerBroadcasts::listen([changed, lastReported](WPARAM event, LPARAM) {
        if (event != PBT_APMPOWERSTATUSCHANGE || runsOnBattery() == *lastReported)
            return;
        *lastReported = !*lastReported;
        changed(*lastReported);
    });
    changed(*lastReported);
}
