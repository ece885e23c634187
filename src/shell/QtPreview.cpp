/*
 * Joins a cloud view to PreviewHosting, which becomes its child and goes with it.
 */
#include "QtPreview.h"

#include "PreviewHosting.h"
#include "StillBackground.h"

QtPreview::QtPreview(WindowSystem::Handle hostWindow, QWidget *parent) : QtCloud(parent)
{
    new PreviewHosting(this, hostWindow);
}

bool QtPreview::showsStillBeforeContext()
{
    return StillBackground::paintUnder(this);
}
