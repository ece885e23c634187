/*
 * Runs the executable as a saver or as a preview inside a host window, behind one set of calls. A
 * null host marks the saver: the arguments, the search for the window and the end event follow
 * from it, not from a stored mode.
 */
#include "SaverOrPreviewRun.h"

#include "PrivateDisplay.h"
#include "Waits.h"

namespace {

std::unique_ptr<HostWindow> hostFor(SaverOrPreviewRun::Mode mode, const PrivateDisplay &display,
                                    const QRect &geometry)
{
    if (mode == SaverOrPreviewRun::Mode::Saver)
        return nullptr;
    return std::make_unique<HostWindow>(display.name(), geometry);
}

QStringList argumentsFor(const HostWindow *host)
{
    if (!host)
        return {QStringLiteral("/s")};
    return {QStringLiteral("/p"), QString::number(host->id())};
}

} // namespace

SaverOrPreviewRun::SaverOrPreviewRun(Mode mode, const PrivateDisplay &display,
                                     const QRect &hostGeometry, const QString &executable)
    : display(display), host(hostFor(mode, display, hostGeometry)),
      skyvane(display.name(), argumentsFor(host.get()), environmentWithoutDaemon(), executable)
{
}

bool SaverOrPreviewRun::waitForFrame()
{
    XConnection &x = display.x();
    // When no window came in time, value(0) on the empty list gives 0, which is XCB_WINDOW_NONE,
    // and the wait for a drawn frame is skipped.
    const xcb_window_t window = host ? x.waitForChild(host->id(), windowTimeoutMs)
                                     : x.waitForWindows(skyvane.pid(), 1, windowTimeoutMs).value(0);
    return window != XCB_WINDOW_NONE && x.waitForDrawn(window, windowTimeoutMs);
}

void SaverOrPreviewRun::causeEnd()
{
    if (host)
        host->destroy();
    else
        xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("a")});
}

QString SaverOrPreviewRun::endEvent() const
{
    return host ? QStringLiteral("host window destroyed") : QStringLiteral("key");
}
