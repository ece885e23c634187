/*
 * Adds SaverInput and a still from StillBackground to the cloud view.
 */
#include "QtMain.h"

#include "SaverInput.h"
#include "StillBackground.h"

QtMain::QtMain(QWidget *parent) : QtCloud(parent)
{
    new SaverInput(this);
}

bool QtMain::showsStillBeforeContext()
{
    return StillBackground::paintUnder(this);
}
