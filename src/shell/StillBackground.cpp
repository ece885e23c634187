#include "StillBackground.h"

#include "FirstFrame.h"
#include "WindowSystem.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QWindow>
#include <memory>

void StillBackground::paintUnder(QOpenGLWidget *view)
{
    const QWindow *window = view->windowHandle();
    const QSize size = view->size() * view->devicePixelRatioF();
    if (!window || !window->handle() || size.isEmpty())
        return;
    const QImage still =
        FirstFrame::image()
            .copy(FirstFrame::coverSource(FirstFrame::image().size(), size).toAlignedRect())
            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    WindowSystem::paintBackground(view->winId(), still.width(), still.height(),
                                  reinterpret_cast<const std::uint32_t *>(still.constBits()));
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [view, firstFrame] {
        QObject::disconnect(*firstFrame);
        WindowSystem::clearBackground(view->winId());
    });
}
