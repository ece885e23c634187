#pragma once

#include "HostWindow.h"
#include "SkyvaneRun.h"

#include <QRect>
#include <QString>
#include <memory>

class PrivateDisplay;

// The saver, or a preview in a host window of its own, started on a display and ended by
// the event its mode ends on: for runs that are started and ended many times over.
class SaverOrPreviewRun {
public:
    enum class Mode { Saver, Preview };

    // hostGeometry places the preview's host window; the saver has none.
    SaverOrPreviewRun(Mode mode, const PrivateDisplay &display, const QRect &hostGeometry,
                      const QString &executable);

    // True once the run's window (the preview's: inside the host) shows a frame.
    bool waitForFrame();
    // A key for the saver, the host window destroyed for the preview.
    void causeEnd();
    // What the end event was, for a report.
    QString endEvent() const;

    SkyvaneRun &run() { return skyvane; }

private:
    const PrivateDisplay &display;
    // Created before the run, which is given its id.
    std::unique_ptr<HostWindow> host;
    SkyvaneRun skyvane;
};
