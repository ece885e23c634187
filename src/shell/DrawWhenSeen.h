#pragma once

#include <QObject>

class QtCloud;
class QWidget;

// Pauses a cloud view while nobody could see it, as only the window system can tell: its
// window or one it lies in is unmapped, minimised or wholly covered, the display sleeps, or
// (Windows) the session is locked. The window system tells of every change where it can;
// what it cannot tell (a window's cover on Windows) the view asks as often as it draws at
// most. On Wayland the compositor tells the toolkit itself, by the frames it asks for, and
// there is nothing to ask.
class DrawWhenSeen : public QObject {
    Q_OBJECT

public:
    // Watches every cloud view in window, itself included; each view owns its watch.
    static void watch(QWidget *window);
    ~DrawWhenSeen() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    explicit DrawWhenSeen(QtCloud *view);

    // Pauses the view or lets it draw, as the window system says now.
    void look();
    // The same, with what the window system tells as it was last told.
    void pauseUnlessSeen();
    // The same, on the GUI thread once the current event is done.
    void lookSoon();

    QtCloud *const view;
    // The window system's watch; 0 where it tells nothing.
    int told = 0;
    // Whether the window is shown and the display awake, as last told.
    bool shownAsTold = true;
};
