#pragma once

#include "QtCloud.h"
#include "WindowSystem.h"

// The live preview inside a window of another program, the host: the settings page of
// the screensaver host on Windows, an X screensaver daemon's window on X11. It fills the
// host's client area as it is at the start, ignores input, and ends the application
// within a tenth of a second after the host window has gone.
class QtPreview : public QtCloud {
    Q_OBJECT

public:
    explicit QtPreview(WindowSystem::Handle hostWindow, QWidget *parent = nullptr);

    // Whether hostWindow names a window now or within the next few seconds: a host may
    // start the preview just before it shows the window, but a wrong or stale handle
    // must not leave a process behind that waits for ever.
    static bool waitForHostWindow(WindowSystem::Handle hostWindow);

protected:
    void showEvent(QShowEvent *event) override;

private:
    const WindowSystem::Handle hostWindow;
};
