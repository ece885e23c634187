#include "QtPreview.h"

#include "PreviewHosting.h"
#include "StillBackground.h"

QtPreview::QtPreview(WindowSystem::Handle hostWindow, QWidget *parent) : QtCloud(parent)
{
    new PreviewHosting(this, hostWindow);
}

void QtPreview::showEvent(QShowEvent *event)
{
    StillBackground::paintUnder(this);
    QtCloud::showEvent(event);
}
