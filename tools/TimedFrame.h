#pragma once

#include "CloudRenderer.h"
#include "FramePace.h"
#include "FrameTiming.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <memory>

// The saver's cloud renderer at one moment, off screen: a context of its own draws into a
// framebuffer of the frame's size, at a fixed render scale (1: every pixel drawn). Once
// timing is on, each draw is timed: the renderer's draw and a glFinish, so that a time holds
// all the GL work of the frame and nothing of the read-back.
class TimedFrame {
public:
    TimedFrame(float time, double scale);
    ~TimedFrame();

    enum class Setup { Ready, NoContext, OpenGLES, NoClouds };
    // The frame is size pixels large and shows the part of a picture whole pixels large
    // whose top-left pixel lies at offset; an empty whole: the frame is the whole picture.
    // Where the clouds cannot be drawn, what stood in the way (a shader that did not build
    // is reported as the saver reports it).
    Setup setUp(const QSize &size, const QPoint &offset = QPoint(), const QSize &whole = QSize());

    // Draws the frame and reads it back, opaque.
    QImage render();
    QByteArray renderer() const { return rendererName; }

    bool timing = false;
    DrawTimes times;

private:
    const float time;
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    CloudRenderer clouds;
    FramePace pace;
    QByteArray rendererName;
};
