#pragma once

#include <QWidget>

class QCheckBox;
class QSpinBox;

// The settings dialog's "Start after N minutes without input" (Linux): a box to tick and
// the minutes, which can be set only while it is ticked.
class IdleChoice : public QWidget {
    Q_OBJECT

public:
    // minutes as stored: 0 for never.
    explicit IdleChoice(int minutes, QWidget *parent = nullptr);

    // What the controls say: 0 for never.
    int minutes() const;

private:
    QCheckBox *startCheckBox;
    QSpinBox *minutesSpinBox;
};
