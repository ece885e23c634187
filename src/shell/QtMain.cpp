#include "QtMain.h"

#include "SaverInput.h"
#include "StillBackground.h"

QtMain::QtMain(QWidget *parent) : QtCloud(parent)
{
    new SaverInput(this);
}

void QtMain::showEvent(QShowEvent *event)
{
    StillBackground::paintUnder(this);
    QtCloud::showEvent(event);
}
