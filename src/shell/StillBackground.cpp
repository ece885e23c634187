#include "StillBackground.h"

#include "FirstFrame.h"
#include "WindowSystem.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QWindow>
#include <memory>

bool StillBackground::paintUnder(QOpenGLWidget *view)
{
    const QWindow *window = view->windowHandle();
    const QSize size = view->size() * view->devicePixelRatioF();
    if (!window || !window->handle() || size.isEmpty())
        return false;
    const QImage still =
        FirstFrame::image()
            .copy(FirstFrame::coverSource(FirstFrame::image().size(), size).toAlignedRect())
            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    if (!WindowSystem::paintBackground(view->winId(), still.width(), still.height(),
                                       reinterpret_cast<const std::uint32_t *>(still.constBits())))
        return false;
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [view, firstFrame] {
        QObject::disconnect(*firstFrame);
        WindowSystem::clearBackground(view->winId());
    });
    return true;
}
