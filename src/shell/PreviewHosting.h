#pragma once

#include "WindowSystem.h"

#include <QObject>

class QWidget;

// Keeps a preview inside a window of another program, the host: the settings page of the
// screensaver host on Windows, an X screensaver daemon's window on X11. The preview fills
// the host's client area as it is at the start, and the application ends within a tenth
// of a second after the host window has gone. Serves a preview that draws
// clouds and, where OpenGL cannot, a black one.
class PreviewHosting : public QObject {
    Q_OBJECT

public:
    // Embeds the preview and watches it; the preview owns this object.
    PreviewHosting(QWidget *preview, WindowSystem::Handle hostWindow);

    // Whether hostWindow names a window now or within the next few seconds: a host may
    // start the preview just before it shows the window, but a wrong or stale handle
    // must not leave a process behind that waits for ever.
    static bool waitForHostWindow(WindowSystem::Handle hostWindow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const WindowSystem::Handle hostWindow;
};
