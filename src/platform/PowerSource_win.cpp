/*
 * Tells changed the power state once before watch returns, then again only when a status broadcast
 * finds it different from the last one told.
 */
#include "PowerSource.h"

#include "SystemNotices_win.h"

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
    // Shared by pointer, so that copies of the listener keep one state between broadcasts.
    auto lastReported = std::make_shared<bool>(runsOnBattery());
    SystemNotices::listen([changed, lastReported](UINT message, WPARAM event, LPARAM) {
        if (message != WM_POWERBROADCAST || event != PBT_APMPOWERSTATUSCHANGE ||
            runsOnBattery() == *lastReported)
            return;
        *lastReported = !*lastReported;
        changed(*lastReported);
    });
    changed(*lastReported);
}
