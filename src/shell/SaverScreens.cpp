#include "SaverScreens.h"

#include "OpenGLSupport.h"
#include "QtCloud.h"
#include "StillBackground.h"
#include "StillPicture.h"
#include "WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

SaverScreens::SaverScreens(std::function<QWidget *()> newWindow, bool spanScreens)
    : newWindow(std::move(newWindow)),
      sharedClock(spanScreens ? std::make_shared<AnimationClock>() : nullptr),
      grab([this] { return inputWindow(); })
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

    grab.start();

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

SaverScreens::~SaverScreens() = default;

std::map<QScreen *, QVector<WindowLayout::Window>> SaverScreens::layout() const
{
    QVector<WindowLayout::Screen> screens;
    for (const auto &[screen, tiles] : windows)
        screens.append({screen->geometry(), screen->devicePixelRatio()});
    // Without OpenGL for the clouds the windows draw no framebuffer: one a screen is enough.
    const QVector<QVector<WindowLayout::Window>> placed = WindowLayout::windowsOver(
        screens, OpenGLSupport::probe().largestSide, sharedClock != nullptr);
    std::map<QScreen *, QVector<WindowLayout::Window>> byScreen;
    int index = 0;
    for (const auto &[screen, tiles] : windows)
        byScreen[screen] = placed.at(index++);
    return byScreen;
}

void SaverScreens::makeWindows(QScreen *screen)
{
    Tiles &tiles = windows[screen];
    tiles.clear();
    const int count = layout().at(screen).size();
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
        // Painted on the processor, a full screen's still takes tens of milliseconds, which
        // the window would show black; the window system shows it from the start.
        if (qobject_cast<StillPicture *>(window.get()))
            StillBackground::paintUnder(window.get());
        // A Wayland compositor stacks full-screen windows as it likes; its overlay layer
        // lies above all of them, and the compositor sizes it to the screen.
        if (WindowSystem::session() == WindowSystem::Session::WaylandOverlay)
            WindowSystem::makeOverlay(window->winId());
        else if (WindowSystem::session() == WindowSystem::Session::WaylandFullScreen &&
                 windows.at(screen).size() == 1)
            keepOnScreen(window.get(), screen);
    }
    place(screen);
}

// Each window over its tile: a whole screen full screen, a tile exactly where it lies.
void SaverScreens::place(QScreen *screen)
{
    const QVector<WindowLayout::Window> places = layout().at(screen);
    const Tiles &screenWindows = windows.at(screen);
    if (int(screenWindows.size()) != places.size()) {
        // A screen that grew beyond the driver's largest framebuffer, or shrank below it.
        const bool heldInput = holdsInput(screenWindows);
        makeWindows(screen);
        cover(screen);
        if (heldInput)
            grab.start();
        return;
    }
    for (int tile = 0; tile < places.size(); ++tile) {
        QWidget *window = screenWindows.at(std::size_t(tile)).get();
        window->setGeometry(places.at(tile).geometry);
        if (places.size() > 1 || WindowSystem::session() == WindowSystem::Session::WaylandOverlay)
            window->show();
        else
            showFullScreen(window);
    }
}

void SaverScreens::showFullScreen(QWidget *window)
{
    // A Wayland client cannot activate its own window: the compositor gives a full-screen
    // window the focus as it maps it, and the toolkit would only warn that it cannot.
    if (WindowSystem::onWayland()) {
        window->setWindowState(window->windowState() | Qt::WindowFullScreen);
        window->show();
        return;
    }
    window->showFullScreen();
}

void SaverScreens::keepOnScreen(QWidget *window, QScreen *screen)
{
    // The compositor tells where it put the window by the output its surface enters, which
    // the toolkit takes for the window's screen. The toolkit asks for full screen, on the
    // window's screen, only when the window's state changes: a window put elsewhere leaves
    // full screen, and asks again on its own screen once the compositor has taken it out.
    connect(window->windowHandle(), &QWindow::screenChanged, this,
            [window, screen](QScreen *entered) {
                if (entered == screen || !window->isFullScreen())
                    return;
                window->windowHandle()->setScreen(screen);
                window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
            });
    // Queued: the widget learns of the new state only after the window has told of it.
    connect(
        window->windowHandle(), &QWindow::windowStateChanged, this,
        [window](Qt::WindowState state) {
            if (state != Qt::WindowFullScreen)
                showFullScreen(window);
        },
        Qt::QueuedConnection);
}

bool SaverScreens::holdsInput(const Tiles &tiles) const
{
    return std::any_of(tiles.begin(), tiles.end(), [this](const std::unique_ptr<QWidget> &window) {
        return window.get() == grab.holder();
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
        grab.start();
    // The compositor took the keyboard from the surface that went, maybe to give it to
    // none: the input window asks for it again.
    QWidget *input = inputWindow();
    if (input && WindowSystem::session() == WindowSystem::Session::WaylandOverlay) {
        WindowSystem::claimKeyboard(input->winId());
        input->update();
    }
}

void SaverScreens::span()
{
    const std::map<QScreen *, QVector<WindowLayout::Window>> places = layout();
    for (const auto &[screen, tiles] : windows) {
        const QVector<WindowLayout::Window> &screenPlaces = places.at(screen);
        // A screen whose change has not reached its windows yet is placed by that change.
        for (int tile = 0; tile < screenPlaces.size() && tile < int(tiles.size()); ++tile) {
            const std::optional<SpanLayout::Part> &part = screenPlaces.at(tile).part;
            auto *view = qobject_cast<QtCloud *>(tiles.at(std::size_t(tile)).get());
            if (view && part)
                view->setSpan(part->offset, part->whole);
        }
    }
}

QWidget *SaverScreens::inputWindow() const
{
    if (windows.empty())
        return nullptr;
    const auto primary = windows.find(QGuiApplication::primaryScreen());
    // The primary screen goes before the toolkit names another one.
    const Tiles &tiles = primary != windows.end() ? primary->second : windows.begin()->second;
    return tiles.empty() ? nullptr : tiles.front().get();
}
