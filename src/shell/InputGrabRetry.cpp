#include "InputGrabRetry.h"

#include "WindowSystem.h"

#include <QWidget>

namespace {
constexpr int retryIntervalMs = 100;
constexpr int attempts = 50;
} // namespace

InputGrabRetry::InputGrabRetry(std::function<QWidget *()> holderNow)
    : holderNow(std::move(holderNow))
{
    retry.setInterval(retryIntervalMs);
    connect(&retry, &QTimer::timeout, this, &InputGrabRetry::attempt);
}

InputGrabRetry::~InputGrabRetry()
{
    if (inputHolder)
        WindowSystem::releaseInput();
}

void InputGrabRetry::start()
{
    inputHolder = nullptr;
    // On Wayland only the compositor hands out input: the overlay's keyboard is its own.
    if (WindowSystem::onWayland())
        return;
    attemptsLeft = attempts;
    // The request to show the windows went before on the same connection: without a
    // window manager in between, the first attempt succeeds, before any frame is drawn.
    attempt();
    if (!inputHolder)
        retry.start();
}

void InputGrabRetry::attempt()
{
    QWidget *window = holderNow();
    if (!window || attemptsLeft-- <= 0) {
        retry.stop();
        return;
    }
    if (WindowSystem::grabInput(window->winId())) {
        inputHolder = window;
        retry.stop();
    }
}
