#include "StillBackground.h"

#include "FirstFrame.h"
#include "WindowSystem.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QWindow>
#include <future>
#include <memory>

namespace {

// The still over a whole window of this size, cut to its shape.
QImage stillCovering(const QSize &size)
{
    return FirstFrame::stretched(FirstFrame::coverSource(FirstFrame::image().size(), size), size,
                                 QImage::Format_RGB32);
}

std::future<QVector<QImage>> preparedStills;

QImage stillFor(const QSize &size)
{
    static QVector<QImage> prepared;
    if (preparedStills.valid())
        prepared = preparedStills.get();
    for (const QImage &still : qAsConst(prepared))
        if (still.size() == size)
            return still;
    return stillCovering(size);
}

} // namespace

void StillBackground::prepare(const QVector<QSize> &sizes)
{
    if (!WindowSystem::paintsBackgrounds() || preparedStills.valid())
        return;
    preparedStills = std::async(std::launch::async, [sizes] {
        QVector<QImage> stills;
        for (const QSize &size : sizes)
            stills.append(stillCovering(size));
        return stills;
    });
}

bool StillBackground::paintUnder(QOpenGLWidget *view)
{
    const QWindow *window = view->windowHandle();
    const QSize size = view->size() * view->devicePixelRatioF();
    if (!window || !window->handle() || size.isEmpty() || !WindowSystem::paintsBackgrounds())
        return false;
    const QImage still = stillFor(size);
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
