#pragma once

#include "QtCloud.h"
#include "WindowSystem.h"

// The live preview inside a window of another program: clouds embedded and watched as
// PreviewHosting says. It ignores input.
class QtPreview : public QtCloud {
    Q_OBJECT

public:
    explicit QtPreview(WindowSystem::Handle hostWindow, QWidget *parent = nullptr);

protected:
    // Before its window appears: the window system shows the still with it.
    void showEvent(QShowEvent *event) override;
};
