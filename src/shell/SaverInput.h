#pragma once

#include <QObject>

class QWidget;

// How a full-screen saver window ends: it hides the pointer, and the first key or mouse
// press it receives, its own twelfth mouse move, or its closing or destruction by another
// program ends the application; on input or a close every saver window leaves the screen
// first, at once. Watches one window, whether it draws clouds or, where OpenGL cannot, the
// still.
class SaverInput : public QObject {
    Q_OBJECT

public:
    // Prepares the window and watches it; the window owns this object.
    explicit SaverInput(QWidget *window);
    ~SaverInput() override;

    // The user asked for the screen back: every saver window leaves it at once, and the event
    // loop ends.
    static void endSaver();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Ends the application where another program has destroyed the window.
    void lookForDestruction();

    QWidget *const window;
    // The window system's watch, which tells of the window's destruction on X11; 0 where a
    // timer looks instead.
    int told = 0;
    // Small jitters of a mouse on the desk should not end the saver; sustained motion does.
    int mouseMoveCount = 0;
};
