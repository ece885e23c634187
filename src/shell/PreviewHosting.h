#pragma once

#include "WindowSystem.h"

#include <QObject>

class QWidget;

// Keeps a preview inside a window of another program, the host: the settings page of the
// screensaver host on Windows, an X screensaver daemon's window on X11. The preview always
// fills the host's client area, also when the host is resized (an X daemon's window when the
// screens change, a Windows dialog's preview box), and the application ends within a tenth
// of a second after the host window has gone. The window system tells of both where it can
// (X11); where it cannot (Windows), the host is looked at ten times a second. Serves a
// preview that draws clouds and, where OpenGL cannot, the still.
class PreviewHosting : public QObject {
    Q_OBJECT

public:
    // Embeds the preview and watches it; the preview owns this object.
    PreviewHosting(QWidget *preview, WindowSystem::Handle hostWindow);
    ~PreviewHosting() override;

    // Whether hostWindow names a window now or within the next few seconds: a host may
    // start the preview just before it shows the window, but a wrong or stale handle
    // must not leave a process behind that waits for ever.
    static bool waitForHostWindow(WindowSystem::Handle hostWindow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Ends the application where the host has gone; gives the preview the host's client
    // size, if that has changed.
    void followHost();

    QWidget *const preview;
    const WindowSystem::Handle hostWindow;
    // Whether the preview was shown, from when the host is followed.
    bool following = false;
    // The window system's watch of the host; 0 where a timer looks instead.
    int told = 0;
};
