#pragma once

#include "QtCloud.h"

// The full-screen saver window: hides the pointer and ends the application on the
// first key or mouse press, or on the twelfth mouse move it receives itself.
class QtMain : public QtCloud {
    Q_OBJECT

public:
    explicit QtMain(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Small jitters of a mouse on the desk should not end the saver; sustained motion does.
    int mouseMoveCount = 0;
};
