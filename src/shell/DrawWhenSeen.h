#pragma once

#include <QObject>

class QtCloud;
class QWidget;

// Pauses a cloud view while nobody could see it, as only the window system can tell: its
// window or one it lies in is unmapped or wholly covered, or the display sleeps. On
// Wayland the compositor tells the toolkit itself, by the frames it asks for, and there is
// nothing to ask.
class DrawWhenSeen : public QObject {
    Q_OBJECT

public:
    // Watches every cloud view in window, itself included; each view owns its watch.
    static void watch(QWidget *window);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    explicit DrawWhenSeen(QtCloud *view);

    QtCloud *const view;
};
