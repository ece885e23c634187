#pragma once

#include <deque>

// Chooses the scale at which a cloud view renders, from what its frames cost, so that a
// frame fits the repaint tick on any hardware. Every pixel runs the whole cloud march,
// so a frame costs about its pixel count: the scale moves on a ladder of steps of 2^-1/4
// (each step draws about 0.71 times the pixels of the one above), one step at a time,
// down as soon as frames cost more than the budget, up only when even the dearest recent
// frame would fit with room to spare at the step above.
// The gap between the two rules keeps noisy costs from rocking the scale. Below full scale
// every frame also stretches its framebuffer over the view, which costs the view's pixels
// whatever the scale: the clouds get the budget that the stretch leaves.
// No GL here: the view measures, this class decides.
class FramePace {
public:
    // The image is smooth: what keeps cloud edges and lighting reading as clouds is the
    // frame's own detail, its rows, more than its scale. A view goes down to this step
    // (about 1/13: 640x360 renders 48x27), and a tall view further, as long as its frame
    // keeps fewestRows rows: 1920x1080 and 3840x2160 both render 101x57 at their lowest,
    // within 1/255 of the full frame on average.
    static constexpr int floorStep = 15;
    static constexpr int fewestRows = 56;
    static int lowestStep(int viewHeight);
    static double stepScale(int step);

    explicit FramePace(double tickMs);

    // The view's size in device pixels and the largest framebuffer side the driver allows.
    // A new size starts at the step that the latest known cost per pixel fits.
    void setView(int width, int height, int largestSide);
    // A new repaint tick (a frame rate chosen by the user): the budget follows it.
    void setTick(double tickMs);
    // Keeps the scale at this value (still within the driver's largest size) whatever
    // frames cost, for frame renderers whose image must depend on time and size alone.
    void fixScale(double scale);
    bool isFixed() const { return fixedScale > 0.0; }

    // Before the first frame: what a frame of probePixels cost, to start near the right step.
    void startFromProbe(double probeMs, int probePixels);
    // After every frame: what its clouds cost in milliseconds and how many pixels they drew
    // (a cost may be known only once the scale has moved on).
    void frameDrawn(double costMs, int drawnPixels);
    // After every frame below full scale: what stretching it over viewPixels cost.
    void stretchDrawn(double costMs, int viewPixels);

    double scale() const;
    int step() const { return currentStep; }
    int framebufferWidth() const;
    int framebufferHeight() const;
    double budgetMs() const { return budget; }

private:
    double viewPixels() const { return double(width) * height; }
    // The highest step (lowest scale) at which a frame of this full-view cost fits the budget.
    int stepFitting(double fullCostMs) const;
    // What the clouds of a frame at this step may cost: the budget, less the stretch below
    // full scale.
    double cloudBudget(int step) const;
    void moveTo(int step);

    double budget;
    int width = 1;
    int height = 1;
    int largestSide = 1;
    int currentStep = 0;
    double fixedScale = 0.0;
    // Milliseconds per view pixel of the latest frame or probe; 0 while none is known.
    double pixelCost = 0.0;
    // Milliseconds per view pixel of the stretch, smoothed over frames; 0 while none is known.
    double stretchPixelCost = 0.0;
    // Full-view costs of the frames since the last change of step, newest last.
    std::deque<double> costs;
};
