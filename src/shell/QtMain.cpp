#include "QtMain.h"

#include "SaverInput.h"

QtMain::QtMain(QWidget *parent) : QtCloud(parent)
{
    new SaverInput(this);
}
