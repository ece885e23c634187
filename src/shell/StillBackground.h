#pragma once

#include <QSize>
#include <QVector>

class QWidget;

// The first frame as the background of a window, shown by the window system the moment the
// window appears, until an OpenGL view's first live frame, or before a window that shows the
// still alone has painted it; the window's own first frame is the same picture, so nothing
// flashes when it takes over. Once an OpenGL view has shown a frame the background goes: a
// part of the window that is uncovered later shows the clouds as they are, not the still
// for a moment.
namespace StillBackground {

// Starts making the pictures for windows of these sizes (device pixels) on a thread of its
// own, while the program gets on with its start; paintUnder takes them from there. Once.
void prepare(const QVector<QSize> &sizes);

// Before the window is shown, at the size it will have. False where the window system shows
// no picture by itself.
bool paintUnder(QWidget *window);

} // namespace StillBackground
