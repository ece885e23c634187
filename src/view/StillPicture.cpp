#include "StillPicture.h"

#include "FirstFrame.h"

#include <QPainter>

StillPicture::StillPicture(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted: the toolkit need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StillPicture::paintEvent(QPaintEvent *)
{
    const QImage &still = FirstFrame::image();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), still, FirstFrame::coverSource(still.size(), size()));
}
