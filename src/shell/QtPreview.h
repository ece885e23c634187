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
    // The window system shows the still with the window.
    bool showsStillBeforeContext() override;
};
