#pragma once

#include "PrivateBus.h"

// A session bus of a test's own with a stand-in for GNOME's session manager on it
// (tests/fixtures/gnome_session_manager.py): no desktop session manager runs here.
class GnomeSessionBus : public PrivateBus {
public:
    GnomeSessionBus();

    // An inhibitor with the idle flag, as GNOME's programs register one for a playing video,
    // or its end.
    bool holdAwake(bool held);

private:
    uint inhibitCookie = 0;
};
