#include "InputBeforeWindows.h"

#include "GnomeIdleMonitor.h"
#include "IdleNotice.h"
#include "SaverInput.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace {

// The compositor tells of input after a moment without any: the shortest it keeps apart, so
// that no input after the grace goes untold (an idle protocol tells only of input that ends
// such a moment).
constexpr unsigned quietMs = 1;

} // namespace

InputBeforeWindows::InputBeforeWindows(const QElapsedTimer &sinceStart, qint64 graceMs)
    : sinceStart(sinceStart), graceMs(graceMs)
{
    onListener.moveToThread(&listener);
    listener.start();
    QMetaObject::invokeMethod(&onListener, [this] { listen(); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        if (focus)
            inputReachesWindows();
    });
    qGuiApp->installEventFilter(this);
}

InputBeforeWindows::~InputBeforeWindows()
{
    stop();
}

// On the listener's thread.
void InputBeforeWindows::listen()
{
    notice = std::make_unique<IdleNotice>([this](bool offered) {
        // A compositor without an idle protocol tells of no input that reaches no window.
        if (!offered) {
            notice.reset();
            return;
        }
        told = true;
        notice->watch(
            quietMs, [] {}, [this] { inputCame(); },
            // The toolkit's own connection tells of the compositor's end.
            [] {});
    });
}

// On the listener's thread, at the moment the compositor tells of the input.
void InputBeforeWindows::inputCame()
{
    if (sinceStart.elapsed() >= graceMs)
        QMetaObject::invokeMethod(qGuiApp, &SaverInput::endSaver);
}

void InputBeforeWindows::inputReachesWindows()
{
    if (!told)
        GnomeIdleMonitor::askSinceInput(this, [this](qint64 sinceInputMs) {
            if (sinceStart.elapsed() - sinceInputMs >= graceMs)
                SaverInput::endSaver();
        });
    stop();
}

bool InputBeforeWindows::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer has reached a window: from now on the saver's own rules for it hold.
    if (event->type() == QEvent::Enter && watched->isWindowType())
        inputReachesWindows();
    return QObject::eventFilter(watched, event);
}

void InputBeforeWindows::stop()
{
    if (!listener.isRunning())
        return;
    qGuiApp->removeEventFilter(this);
    disconnect(qGuiApp, nullptr, this, nullptr);
    QMetaObject::invokeMethod(&onListener, [this] {
        notice.reset();
        listener.quit();
    });
    listener.wait();
}
