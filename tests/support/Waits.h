#pragma once

// How long the end-to-end tests wait for what a run should do. Generous: on a loaded
// machine with software OpenGL, compiling the cloud shader and drawing the first frame
// take seconds, and the event loop handles nothing meanwhile. A test that fails only
// beyond these has found a run that did not do it at all.

// Until a window appears, is drawn, or takes an embedded child.
constexpr int windowTimeoutMs = 30000;
// Until a run has ended after the event that should end it.
constexpr int exitTimeoutMs = 30000;
// How long input that must not end a run is given to end it all the same.
constexpr int settleMs = 1000;

// On a large screen, a first frame, or a window still there after a key press, later than
// these waited for frames drawn at every pixel: the render scale did not follow the
// hardware. Far above what a loaded machine takes; the benchmark has the figures.
constexpr int largeScreenFirstFrameBoundMs = 8000;
constexpr int largeScreenEndBoundMs = 3000;
