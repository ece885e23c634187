#pragma once

class QWidget;

// The first frame as the background of a view's window, shown by the window system the
// moment the window appears, while the view's OpenGL context is still being made; the
// view's own first frame is the same picture, so nothing flashes when it takes over.
namespace StillBackground {

// Before the view's window is shown, at the size it will have.
void paintUnder(QWidget *view);

} // namespace StillBackground
