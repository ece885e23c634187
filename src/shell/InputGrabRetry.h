#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

// Takes the keyboard and the pointer for one of the saver's windows, so that input ends the
// saver wherever the focus was. While another program holds them it tries again every
// tenth of a second for 5 s, then lets the saver run on without them. The grab ends with
// this object.
class InputGrabRetry : public QObject {
    Q_OBJECT

public:
    // holderNow names the window to take the input for, asked at every attempt, as the
    // windows may change in between; null while there is none.
    explicit InputGrabRetry(std::function<QWidget *()> holderNow);
    ~InputGrabRetry() override;

    // Starts taking the input anew, as when the window that held it went.
    void start();
    // The window that holds the input; null while none does.
    QWidget *holder() const { return inputHolder; }

private:
    void attempt();

    const std::function<QWidget *()> holderNow;
    QWidget *inputHolder = nullptr;
    QTimer retry;
    int attemptsLeft = 0;
};
