#pragma once

#include "QtCloud.h"

// The full-screen saver window: clouds that end the application as SaverInput says.
class QtMain : public QtCloud {
    Q_OBJECT

public:
    explicit QtMain(QWidget *parent = nullptr);

protected:
    // The window system shows the still with the window.
    bool showsStillBeforeContext() override;
};
