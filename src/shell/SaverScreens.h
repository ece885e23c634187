#pragma once

#include "AnimationClock.h"
#include "InputGrabRetry.h"
#include "WindowLayout.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QScreen;
class QWidget;

// The saver's windows: one full-screen window on each screen, as long as the screen is
// there. A screen that appears gets its window, one that changes takes its window along,
// and one that goes takes its window with it; the saver still ends only on input.
// While they show, the windows hold the keyboard and the pointer, so that input ends the
// saver wherever the focus was. Spanning the screens, the cloud windows show one picture
// across all of them, each its own part at the same moment, however the screens change.
// A screen larger than the largest framebuffer the driver allows is covered by tiles, one
// window each, which show one picture as the screens do when they span (WindowLayout lays
// them out; InputGrabRetry takes the input).
class SaverScreens : public QObject {
    Q_OBJECT

public:
    // newWindow makes one saver window, not yet shown.
    explicit SaverScreens(std::function<QWidget *()> newWindow, bool spanScreens = false);
    ~SaverScreens() override;

    bool isEmpty() const { return windows.empty(); }

private:
    using Tiles = std::vector<std::unique_ptr<QWidget>>;

    // Where the windows of every screen that has them go, as the screens are now.
    std::map<QScreen *, QVector<WindowLayout::Window>> layout() const;
    void makeWindows(QScreen *screen);
    void cover(QScreen *screen);
    void place(QScreen *screen);
    static void showFullScreen(QWidget *window);
    // Without the layer shell a compositor may move full-screen windows onto another output
    // when the outputs change, and leave their own uncovered: each one asks to go back.
    void keepOnScreen(QWidget *window, QScreen *screen);
    void followChanges(QScreen *screen);
    bool holdsInput(const Tiles &tiles) const;
    void follow(QScreen *screen);
    void uncover(QScreen *screen);
    // Gives every cloud window its part of the picture across the screens as they are now.
    void span();
    // The window that takes the input: the primary screen's, the one screen the toolkit
    // always names, rather than whichever the map holds first.
    QWidget *inputWindow() const;

    const std::function<QWidget *()> newWindow;
    // The clock of every window while they span the screens; null when each has its own.
    const std::shared_ptr<AnimationClock> sharedClock;
    std::map<QScreen *, Tiles> windows;
    InputGrabRetry grab;
    // Once the saver had the foreground, losing it ends the saver (Windows).
    bool wasActive = false;
};
