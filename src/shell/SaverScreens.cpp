#include "SaverScreens.h"

#include "OpenGLSupport.h"
#include "QtCloud.h"
#include "SpanLayout.h"
#include "WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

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
        makeWindows(screen);
    span();
    // Shown only once all exist, so no screen shows a frame before the others have a window.
    for (QScreen *screen : screens) {
        cover(screen);
        followChanges(screen);
    }

    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        makeWindows(screen);
        span();
        cover(screen);
        followChanges(screen);
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        uncover(screen);
        span();
    });

    grabRetry.setInterval(grabRetryIntervalMs);
    connect(&grabRetry, &QTimer::timeout, this, &SaverScreens::grabInput);
    startGrab();

    // Windows gives the foreground, and with it the keyboard, to one window at a time: a
    // saver that another window takes it from would run on unseen under it, with no input
    // to end it. The system's own saver framework ends it then, and so does this one.
    if (WindowSystem::session() == WindowSystem::Session::Windows) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        wasActive = true;
                    else if (wasActive)
                        QCoreApplication::quit();
                });
    }
}

SaverScreens::~SaverScreens()
{
    if (inputHolder)
        WindowSystem::releaseInput();
}

QVector<QRect> SaverScreens::tilesOf(const QScreen *screen) const
{
    const QRect whole(QPoint(), screen->geometry().size());
    // Without OpenGL for the clouds the windows draw no framebuffer: one is enough.
    const int largestSide = OpenGLSupport::probe().largestSide;
    const QSize device = deviceGeometry(screen).size();
    if (largestSide <= 0 || (device.width() <= largestSide && device.height() <= largestSide))
        return {whole};
    const int columns = (device.width() + largestSide - 1) / largestSide;
    const int rows = (device.height() + largestSide - 1) / largestSide;
    QVector<QRect> tiles;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QPoint topLeft(whole.width() * column / columns, whole.height() * row / rows);
            const QPoint end(whole.width() * (column + 1) / columns,
                             whole.height() * (row + 1) / rows);
            tiles.append(QRect(topLeft, end - QPoint(1, 1)));
        }
    }
    return tiles;
}

void SaverScreens::makeWindows(QScreen *screen)
{
    Tiles &tiles = windows[screen];
    tiles.clear();
    const int count = tilesOf(screen).size();
    const std::shared_ptr<AnimationClock> clock = sharedClock ? sharedClock
                                                  : count > 1 ? std::make_shared<AnimationClock>()
                                                              : nullptr;
    for (int tile = 0; tile < count; ++tile) {
        tiles.emplace_back(newWindow());
        auto *view = qobject_cast<QtCloud *>(tiles.back().get());
        if (view && clock)
            view->shareClock(clock);
    }
}

void SaverScreens::cover(QScreen *screen)
{
    for (const std::unique_ptr<QWidget> &window : windows.at(screen)) {
        // Borderless, above the windows of other programs, and on its screen before it is
        // made: the window is made as it stays, with no frame to take away when it goes full
        // screen (under wine a saver that first showed framed was seen to miss a key pressed
        // meanwhile). On Windows "above" is WS_EX_TOPMOST, as the system's own savers have
        // it, so that no always-on-top window shows over the saver.
        window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->setGeometry(screen->geometry());
        window->winId();
        window->windowHandle()->setScreen(screen);
        // A Wayland compositor stacks full-screen windows as it likes; its overlay layer
        // lies above all of them, and the compositor sizes it to the screen.
        if (WindowSystem::session() == WindowSystem::Session::WaylandOverlay)
            WindowSystem::makeOverlay(window->winId());
    }
    place(screen);
}

// Each window over its tile: a whole screen full screen, a tile exactly where it lies.
void SaverScreens::place(QScreen *screen)
{
    const QVector<QRect> tiles = tilesOf(screen);
    const Tiles &screenWindows = windows.at(screen);
    if (int(screenWindows.size()) != tiles.size()) {
        // A screen that grew beyond the driver's largest framebuffer, or shrank below it.
        const bool heldInput = holdsInput(screenWindows);
        makeWindows(screen);
        cover(screen);
        if (heldInput)
            startGrab();
        return;
    }
    for (int tile = 0; tile < tiles.size(); ++tile) {
        QWidget *window = screenWindows.at(std::size_t(tile)).get();
        if (tiles.size() == 1) {
            window->setGeometry(screen->geometry());
            if (WindowSystem::session() == WindowSystem::Session::WaylandOverlay)
                window->show();
            else
                window->showFullScreen();
        } else {
            window->setGeometry(tiles.at(tile).translated(screen->geometry().topLeft()));
            window->show();
        }
    }
}

bool SaverScreens::holdsInput(const Tiles &tiles) const
{
    return std::any_of(tiles.begin(), tiles.end(), [this](const std::unique_ptr<QWidget> &window) {
        return window.get() == inputHolder;
    });
}

void SaverScreens::followChanges(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this, screen] { follow(screen); });
}

void SaverScreens::follow(QScreen *screen)
{
    place(screen);
    span();
}

void SaverScreens::uncover(QScreen *screen)
{
    const auto found = windows.find(screen);
    if (found == windows.end())
        return;
    // The server ends a grab whose window goes; another window takes it over.
    const bool heldInput = holdsInput(found->second);
    windows.erase(found);
    if (heldInput)
        startGrab();
}

void SaverScreens::span()
{
    QVector<QRect> screens;
    for (const auto &[screen, tiles] : windows)
        screens.append(deviceGeometry(screen));
    // Spanning, every screen shows its part of the picture around all screens; else its
    // own picture, which its tiles share.
    const SpanLayout layout(screens);
    for (const auto &[screen, tiles] : windows) {
        const QRect device = deviceGeometry(screen);
        const SpanLayout::Part part =
            sharedClock ? layout.partUnder(device) : SpanLayout::Part{QPoint(), device.size()};
        const QVector<QRect> tileRects = tilesOf(screen);
        for (int tile = 0; tile < tileRects.size() && tile < int(tiles.size()); ++tile) {
            auto *view = qobject_cast<QtCloud *>(tiles.at(std::size_t(tile)).get());
            if (!view || (!sharedClock && tileRects.size() == 1))
                continue;
            const QPoint tileOffset = tileRects.at(tile).topLeft() * screen->devicePixelRatio();
            view->setSpan(part.offset + tileOffset, part.whole);
        }
    }
}

void SaverScreens::startGrab()
{
    inputHolder = nullptr;
    // On Wayland only the compositor hands out input: the overlay's keyboard is its own.
    if (WindowSystem::onWayland())
        return;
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
    QWidget *window = windows.begin()->second.front().get();
    if (WindowSystem::grabInput(window->winId())) {
        inputHolder = window;
        grabRetry.stop();
    }
}
