#include "QtPreview.h"

#include "PreviewHosting.h"

QtPreview::QtPreview(WindowSystem::Handle hostWindow, QWidget *parent) : QtCloud(parent)
{
    new PreviewHosting(this, hostWindow);
}
