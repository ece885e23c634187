#include "QtStill.h"

QtStill::QtStill(float time, double scale, QWidget *parent) : QtCloud(parent), time(time)
{
    renderExactly(scale);
}

QImage QtStill::render()
{
    // The toolkit draws a fresh frame for every grab, also while the widget is hidden.
    const QImage frame = grabFramebuffer();
    if (frame.isNull())
        return frame;
    return frame.convertToFormat(QImage::Format_RGB32);
}

float QtStill::animationTime() const
{
    return time;
}
