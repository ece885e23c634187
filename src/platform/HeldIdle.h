#pragma once

#include "SessionInhibitor.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

// Turns the session's own account of input into the watch's idle and active: no idle while a
// desktop's register (GNOME's session manager, and those of other desktops that answer as it
// does; Plasma's power management) says that something holds the session awake, nor before
// each has answered once. Where the hold ends
// while the session is still without input, the idle time starts anew from that moment, as it does
// after input: a film that ends is no reason to start the saver that instant.
class HeldIdle : public QObject {
    Q_OBJECT

public:
    HeldIdle(int seconds, std::function<void()> idle, std::function<void()> active,
             QObject *parent);

    // The session has had no input for the seconds given, or has had input again.
    void sessionIdle();
    void sessionActive();

private:
    bool answered() const;
    bool held() const;
    void holdsChanged();
    void reportIdle();

    const std::function<void()> idle;
    const std::function<void()> active;
    std::vector<SessionInhibitor *> inhibitors;
    // The idle time counted again from the end of a hold.
    QTimer idleAgain;
    bool allAnswered = false;
    bool sessionIsIdle = false;
    bool idleReported = false;
};
