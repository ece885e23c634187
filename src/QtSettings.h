#pragma once

#include <QDialog>

class QtCloud;

// The window shown when the program is started without a saver switch.
class QtSettings : public QDialog {
    Q_OBJECT

public:
    explicit QtSettings(QWidget *parent = nullptr);

private:
    QtCloud *cloudView = nullptr;
};
