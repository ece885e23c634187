#include "FramePace.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The share of the tick a frame may cost: the rest is left to the toolkit's composing,
// the window system and the input that must never wait.
constexpr double budgetShare = 0.6;
// A step up must leave the dearest recent frame this far under the budget.
constexpr double upMargin = 0.8;
// Frames at one step before a step up is considered, and how many costs are kept.
constexpr std::size_t upHoldFrames = 8;
// Frames whose median decides a step down: one slow frame alone does not.
constexpr std::size_t downFrames = 3;
// A frame this many budgets long is a sudden slowdown: the scale falls to what fits at
// once, because every such frame keeps input waiting.
constexpr double suddenFactor = 4.0;
} // namespace

double FramePace::stepScale(int step)
{
    return std::pow(2.0, -0.25 * step);
}

int FramePace::lowestStep(int viewHeight)
{
    int step = floorStep;
    while (viewHeight * stepScale(step + 1) >= fewestRows)
        ++step;
    return step;
}

FramePace::FramePace(double tickMs) : budget(tickMs * budgetShare) {}

void FramePace::setView(int viewWidth, int viewHeight, int driverLargestSide)
{
    if (viewWidth == width && viewHeight == height && driverLargestSide == largestSide)
        return;
    width = std::max(1, viewWidth);
    height = std::max(1, viewHeight);
    largestSide = std::max(1, driverLargestSide);
    if (pixelCost > 0.0)
        moveTo(stepFitting(pixelCost * viewPixels()));
}

void FramePace::setTick(double tickMs)
{
    budget = tickMs * budgetShare;
    // A longer tick leaves room for more pixels at once, a shorter one fewer.
    if (pixelCost > 0.0)
        moveTo(stepFitting(pixelCost * viewPixels()));
}

void FramePace::fixScale(double scale)
{
    fixedScale = scale;
}

void FramePace::startFromProbe(double probeMs, int probePixels)
{
    pixelCost = probeMs / std::max(1, probePixels);
    moveTo(stepFitting(pixelCost * viewPixels()));
}

void FramePace::frameDrawn(double costMs, int drawnPixels)
{
    // What a frame of the whole view would cost: frames cost about their pixel count.
    pixelCost = costMs / std::max(1, drawnPixels);
    const double fullCost = pixelCost * viewPixels();
    if (costMs > suddenFactor * cloudBudget(currentStep)) {
        moveTo(std::max(currentStep + 1, stepFitting(fullCost)));
        return;
    }
    costs.push_back(fullCost);
    if (costs.size() > upHoldFrames)
        costs.pop_front();
    const double area = scale() * scale();
    if (costs.size() >= downFrames) {
        std::vector<double> recent(costs.end() - downFrames, costs.end());
        std::nth_element(recent.begin(), recent.begin() + downFrames / 2, recent.end());
        if (recent[downFrames / 2] * area > cloudBudget(currentStep)) {
            moveTo(currentStep + 1);
            return;
        }
    }
    if (costs.size() >= upHoldFrames && currentStep > 0) {
        const double upScale = stepScale(currentStep - 1);
        const double dearest = *std::max_element(costs.begin(), costs.end());
        if (dearest * upScale * upScale <= upMargin * cloudBudget(currentStep - 1))
            moveTo(currentStep - 1);
    }
}

double FramePace::scale() const
{
    // No framebuffer side may exceed what the driver allows, whatever the step.
    const double driverScale = double(largestSide) / std::max(width, height);
    return std::min(isFixed() ? fixedScale : stepScale(currentStep), driverScale);
}

int FramePace::framebufferWidth() const
{
    return std::clamp(int(std::lround(width * scale())), 1, largestSide);
}

int FramePace::framebufferHeight() const
{
    return std::clamp(int(std::lround(height * scale())), 1, largestSide);
}

int FramePace::stepFitting(double fullCostMs) const
{
    const int lowest = lowestStep(height);
    int step = 0;
    while (step < lowest && fullCostMs * std::pow(stepScale(step), 2) > cloudBudget(step))
        ++step;
    return step;
}

double FramePace::cloudBudget(int step) const
{
    if (step == 0)
        return budget;
    return std::max(0.0, budget - stretchPixelCost * viewPixels());
}

void FramePace::stretchDrawn(double costMs, int stretchedPixels)
{
    const double cost = costMs / std::max(1, stretchedPixels);
    // One frame's stretch may be slowed by anything else on the machine: it moves the
    // budget a fifth of the way.
    stretchPixelCost = stretchPixelCost > 0.0 ? 0.8 * stretchPixelCost + 0.2 * cost : cost;
}

void FramePace::moveTo(int step)
{
    const int clamped = std::clamp(step, 0, lowestStep(height));
    if (isFixed() || clamped == currentStep)
        return;
    currentStep = clamped;
    costs.clear();
}
