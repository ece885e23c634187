#include "SaverScreens.h"

#include "QtCloud.h"
#include "SpanLayout.h"
#include "WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {
constexpr int grabRetryIntervalMs = 100;
constexpr int grabAttempts = 50;

// The device pixels a full-screen window on the screen draws, where the screen lies on the
// desktop: the toolkit keeps a screen's top left in device pixels also when it scales.
QRect deviceGeometry(const QScreen *screen)
{
    const QRect geometry = screen->geometry();
    return QRect(geometry.topLeft(), geometry.size() * screen->devicePixelRatio());
}

} // namespace

SaverScreens::SaverScreens(std::function<QWidget *()> newWindow, bool spanScreens)
    : newWindow(std::move(newWindow)),
      sharedClock(spanScreens ? std::make_shared<AnimationClock>() : nullptr)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        makeWindow(screen);
    span();
    // Shown only once all exist, so no screen shows a frame before the others have a window.
    for (QScreen *screen : screens)
        cover(screen);

    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        makeWindow(screen);
        span();
        cover(screen);
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        uncover(screen);
        span();
    });

    grabRetry.setInterval(grabRetryIntervalMs);
    connect(&grabRetry, &QTimer::timeout, this, &SaverScreens::grabInput);
    startGrab();
}

SaverScreens::~SaverScreens()
{
    if (inputHolder)
        WindowSystem::releaseInput();
}

void SaverScreens::makeWindow(QScreen *screen)
{
    QWidget *window = newWindow();
    windows[screen].reset(window);
    auto *view = qobject_cast<QtCloud *>(window);
    if (view && sharedClock)
        view->shareClock(sharedClock);
}

void SaverScreens::cover(QScreen *screen)
{
    QWidget *window = windows.at(screen).get();
    connect(screen, &QScreen::geometryChanged, window, [this, screen] { follow(screen); });
    // Borderless, above the windows of other programs, and on its screen before it is made:
    // the window is made as it stays, with no frame to take away when it goes full screen
    // (under wine a saver that first showed framed was seen to miss a key pressed meanwhile).
    // On Windows "above" is WS_EX_TOPMOST, as the system's own savers have it, so that no
    // always-on-top window shows over the saver.
    window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setGeometry(screen->geometry());
    window->winId();
    window->windowHandle()->setScreen(screen);
    window->showFullScreen();
}

void SaverScreens::follow(QScreen *screen)
{
    windows.at(screen)->setGeometry(screen->geometry());
    span();
}

void SaverScreens::uncover(QScreen *screen)
{
    const auto found = windows.find(screen);
    if (found == windows.end())
        return;
    // The server ends a grab whose window goes; another window takes it over.
    const bool heldInput = found->second.get() == inputHolder;
    windows.erase(found);
    if (heldInput)
        startGrab();
}

void SaverScreens::span()
{
    if (!sharedClock)
        return;
    QVector<QRect> screens;
    for (const auto &[screen, window] : windows)
        screens.append(deviceGeometry(screen));
    const SpanLayout layout(screens);
    for (const auto &[screen, window] : windows) {
        if (auto *view = qobject_cast<QtCloud *>(window.get())) {
            const SpanLayout::Part part = layout.partUnder(deviceGeometry(screen));
            view->setSpan(part.offset, part.whole);
        }
    }
}

void SaverScreens::startGrab()
{
    inputHolder = nullptr;
    grabAttemptsLeft = grabAttempts;
    // The request to show the windows went before on the same connection: without a
    // window manager in between, the first attempt succeeds, before any frame is drawn.
    grabInput();
    if (!inputHolder)
        grabRetry.start();
}

void SaverScreens::grabInput()
{
    if (windows.empty() || grabAttemptsLeft-- <= 0) {
        grabRetry.stop();
        return;
    }
    QWidget *window = windows.begin()->second.get();
    if (WindowSystem::grabInput(window->winId())) {
        inputHolder = window;
        grabRetry.stop();
    }
}
