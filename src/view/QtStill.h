#pragma once

#include "QtCloud.h"

#include <QImage>

// A cloud view frozen at one animation time: the frame the saver shows at that
// iTime, drawn by the view's own code at a fixed render scale (1: every pixel drawn).
// Shown, it repaints the same image; hidden, render() draws it off screen at the view's size.
class QtStill : public QtCloud {
    Q_OBJECT

public:
    explicit QtStill(float time, double scale = 1.0, QWidget *parent = nullptr);

    // One frame at the view's size in device pixels, opaque; a null image when no
    // OpenGL context could be made. Works on a hidden view.
    QImage render();

protected:
    float animationTime() const override;

private:
    const float time;
};
