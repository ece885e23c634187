#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

class IdleNotice;

// Input that comes while the saver starts, before any of its windows can take it, was meant to
// end it, as the X server's count of input says on X11 (see main). A Wayland compositor gives a
// surface the keyboard and the pointer only once it shows its first frame, a second or more
// after the start where the processor draws OpenGL; a key before that goes to no window. Where
// the compositor offers an idle protocol, its account of input tells of it all the same: input
// past the start's grace ends the saver. Listens until the keyboard or the pointer reaches one
// of the saver's windows, which then hear input themselves. GNOME offers no such protocol, but
// its idle monitor tells the time since the last input: asked when the input reaches the
// windows, as X11's is asked when the windows show. Linux only.
class InputBeforeWindows : public QObject {
    Q_OBJECT

public:
    // For a saver whose run started at sinceStart, whose first graceMs are the key that
    // started it. Listens at once.
    InputBeforeWindows(const QElapsedTimer &sinceStart, qint64 graceMs);
    ~InputBeforeWindows() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listen();
    void inputCame();
    void inputReachesWindows();
    void stop();

    const QElapsedTimer sinceStart;
    const qint64 graceMs;
    // The compositor's notices are read on a thread of their own: the thread of the windows
    // is busy making them for most of the start, and the moment of the input tells whether it
    // came in the grace.
    QThread listener;
    // Lives on the listener's thread, as the notice does, which is made and freed there.
    QObject onListener;
    std::unique_ptr<IdleNotice> notice;
    // Whether the compositor's idle protocol tells of the input.
    std::atomic<bool> told{false};
};
