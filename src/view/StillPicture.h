#pragma once

#include <QWidget>

// The flight's first frame painted without OpenGL, covering the widget: what a window
// shows where this system gives no OpenGL that can draw the clouds.
class StillPicture : public QWidget {
    Q_OBJECT

public:
    explicit StillPicture(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
